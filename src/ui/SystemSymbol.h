#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace glimmerdeck::ui {

// The few symbols the bars show, drawn as outlines in one colour so that they follow the palette
// and stay sharp at any scale; named by the symbol names the rest of the app hands around.
enum class SystemSymbol {
    arrowUpRight,
    checkmark,
    desktopComputer,
    docOnDoc,
    documentOnClipboard,
    ellipsisCircle,
    envelope,
    eye,
    eyeSlash,
    folder,
    folderBadgePlus,
    globe,
    icloud,
    icloudAndArrowDown,
    icloudSlash,
    infoCircle,
    magnifyingGlass,
    minusCircle,
    paperplaneFill,
    pencil,
    photoOnRectangleAngled,
    photoStack,
    plusCircle,
    slashCircle,
    sparkleMagnifyingGlass,
    squareAndArrowUp,
    trash,
    xmark,
};

// "arrow.up.right", "checkmark", "desktopcomputer", "doc.on.doc", "document.on.clipboard", "ellipsis.circle",
// "envelope", "eye", "eye.slash", "folder", "folder.badge.plus", "globe", "icloud", "icloud.and.arrow.down",
// "icloud.slash", "info.circle", "magnifyingglass", "minus.circle", "paperplane.fill", "pencil",
// "photo.on.rectangle.angled", "photo.stack", "plus.circle", "slash.circle", "sparkle.magnifyingglass",
// "square.and.arrow.up", "trash", "xmark"; none for any other name.
std::optional<SystemSymbol> systemSymbolNamed(const QString& name);

// Draws the symbol centred in the largest square that fits `bounds`.
void paintSystemSymbol(QPainter& painter, const QRectF& bounds, SystemSymbol symbol, const QColor& color);

// The symbol as an icon of `size` device-independent pixels, rendered for 1× and 2× screens.
QIcon systemSymbolIcon(SystemSymbol symbol, const QColor& color, int size);

} // namespace glimmerdeck::ui
