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
    arrowClockwise,
    arrowCounterclockwise,
    arrowDownCircle,
    arrowTriangle2Circlepath,
    arrowUpRight,
    bellBadge,
    calendar,
    checkmark,
    checkmarkCircleFill,
    chevronLeftForwardslashChevronRight,
    circleDashed,
    circleDotted,
    desktopComputer,
    docOnDoc,
    documentOnClipboard,
    ellipsisCircle,
    envelope,
    exclamationmarkCircleFill,
    exclamationmarkTriangleFill,
    eye,
    eyeSlash,
    folder,
    folderBadgePlus,
    gearshape,
    globe,
    infoCircle,
    lock,
    magnifyingGlass,
    minusCircle,
    paperplaneFill,
    pencil,
    photoOnRectangleAngled,
    photoStack,
    plusCircle,
    questionmarkCircle,
    slashCircle,
    sparkleMagnifyingGlass,
    squareAndArrowDown,
    squareAndArrowUp,
    stopFill,
    textViewfinder,
    trash,
    waveformPathEcg,
    wifiSlash,
    xmark,
    xmarkCircleFill,
};

// "arrow.clockwise", "arrow.counterclockwise", "arrow.down.circle", "arrow.triangle.2.circlepath", "arrow.up.right", "bell.badge",
// "calendar", "checkmark", "checkmark.circle.fill", "chevron.left.forwardslash.chevron.right", "circle.dashed", "circle.dotted", "desktopcomputer", "doc.on.doc", "document.on.clipboard",
// "ellipsis.circle", "envelope", "exclamationmark.circle.fill", "exclamationmark.triangle.fill", "eye", "eye.slash", "folder",
// "folder.badge.plus", "gearshape", "globe", "info.circle",
// "lock", "magnifyingglass", "minus.circle", "paperplane.fill", "pencil", "photo.on.rectangle.angled", "photo.stack",
// "plus.circle", "questionmark.circle", "slash.circle", "sparkle.magnifyingglass", "square.and.arrow.down",
// "square.and.arrow.up", "stop.fill", "text.viewfinder", "trash", "waveform.path.ecg", "wifi.slash", "xmark",
// "xmark.circle.fill"; none for any other name.
std::optional<SystemSymbol> systemSymbolNamed(const QString& name);

// Draws the symbol centred in the largest square that fits `bounds`.
void paintSystemSymbol(QPainter& painter, const QRectF& bounds, SystemSymbol symbol, const QColor& color);

// The symbol as an icon of `size` device-independent pixels, rendered for 1× and 2× screens.
QIcon systemSymbolIcon(SystemSymbol symbol, const QColor& color, int size);

} // namespace glimmerdeck::ui
