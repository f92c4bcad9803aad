#pragma once

#include "ui/widgets/SystemSymbol.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;
class QPalette;

namespace glimmerdeck::ui::sidebarRowStyle {

// The measures the sidebar's rows share, in device-independent pixels.
inline constexpr double spacing = 12;
inline constexpr double symbolSide = 16;
// The room a flexible space keeps at least when nothing says otherwise.
inline constexpr double defaultSpacerMinimum = 8;
// The padding of a row's content inside its selection mark (or, for the switch rows, inside the row).
inline constexpr double horizontalPadding = 8;
inline constexpr double verticalPadding = 5;
inline constexpr double markRadius = 6;
inline constexpr double selectedFillOpacity = 0.14;
// What a disabled row is drawn at.
inline constexpr double disabledOpacity = 0.5;

// The fonts of the rows, on the scale of the widget's own font.
QFont titleFont(const QFont& base, bool selected);
QFont countFont(const QFont& base);

// A count as the rows show it: its decimal digits, "0" included.
QString countText(qint64 count);

// What a row of a source that is not on disk now says under it and to assistive technology, and its
// tooltip, naming the folder's place.
QString unavailableText();
QString unavailableToolTip(const QString& place);

// The height of a row's padded content: the tallest of the symbol and the title line.
double contentHeight(const QFont& base);

// Where the items of a row go. `title` is the room the title may take; `count` and `spinner` are
// empty when the row shows none.
struct Layout {
    QRectF symbol;
    QRectF title;
    QRectF spinner;
    QRectF count;
};

// Lays a row out in `content` from the leading edge: an optional symbol, the title in what is left,
// a flexible space of at least `spacerMinimum`, then at the trailing edge an optional spinner and the
// count (of `countWidth`, none when 0), every item 12 apart and centred vertically.
Layout layout(const QRectF& content, bool hasSymbol, bool hasSpinner, double countWidth, double spacerMinimum);

// The width that shows everything of a row with a title of `titleWidth` at the smallest space.
double naturalWidth(bool hasSymbol, bool hasSpinner, double titleWidth, double countWidth, double spacerMinimum);

// The rounded rectangle behind a navigation row: the accent at 14 % when selected, nothing otherwise.
void paintSelectionMark(QPainter& painter, const QRectF& mark, const QPalette& palette, bool selected);

// The keyboard focus outline around `bounds`.
void paintFocusRing(QPainter& painter, const QRectF& bounds, const QPalette& palette, double radius);

// A switch's rounded track in `track`: the accent when on, a faint fill when off, with its knob at the
// matching end and the focus outline around it when focused.
void paintSwitch(QPainter& painter, const QRectF& track, const QPalette& palette, bool on, bool focused);

// A symbol in its 16-point slot, when the name is one the app draws.
void paintSymbol(QPainter& painter, const QRectF& slot, std::optional<SystemSymbol> symbol, const QColor& color);

} // namespace glimmerdeck::ui::sidebarRowStyle
