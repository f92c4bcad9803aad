/*
 * Stateless measuring and painting shared by the sidebar's rows: fonts and texts, the slots of a
 * row's items, and the selection mark, focus ring, switch and symbol. layout() divides a given
 * width and naturalWidth() adds up the width a row would like; both count the same gaps, so a
 * change to one needs the same change in the other.
 */
#include "ui/sidebar/SidebarRowStyle.h"

#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace glimmerdeck::ui::sidebarRowStyle {

QFont titleFont(const QFont& base, bool selected) {
    return scaledFont(base, 13, selected ? QFont::Medium : QFont::Normal);
}

QFont countFont(const QFont& base) { return scaledFont(base, 11, QFont::Medium); }

QString countText(qint64 count) { return QString::number(count); }

// Free functions have no tr(), so the translation context "SidebarRow" is named by hand.
QString unavailableText() { return QCoreApplication::translate("SidebarRow", "Not available — the folder is missing"); }

QString unavailableToolTip(const QString& place) {
    return QCoreApplication::translate("SidebarRow", "%1 is not on disk now. It stays a source, and its screenshots "
                                                     "come back by themselves once it is back.")
        .arg(place);
}

double contentHeight(const QFont& base) {
    // Measured in medium weight whether or not the row is selected, so selecting it doesn't change
    // its height.
    return std::max(symbolSide, std::ceil(QFontMetricsF(titleFont(base, true)).height()));
}

Layout layout(const QRectF& content, bool hasSymbol, bool hasSpinner, double countWidth, double spacerMinimum) {
    Layout result;
    const double middle = content.center().y();
    // Centres an item vertically: with the middle at 20, a height of 16 starts at 12.
    const auto slot = [middle](double left, double width, double height) {
        return QRectF(left, middle - height / 2, width, height);
    };
    double left = content.left();
    if (hasSymbol) {
        result.symbol = slot(left, symbolSide, symbolSide);
        left += symbolSide + spacing;
    }
    // From the trailing edge inwards: the count, then the spinner before it.
    double right = content.right();
    // A missing count takes neither a slot nor a gap, and its rectangle stays null.
    if (countWidth > 0) {
        result.count = slot(right - countWidth, countWidth, content.height());
        right -= countWidth + spacing;
    }
    if (hasSpinner) {
        result.spinner = slot(right - symbolSide, symbolSide, symbolSide);
        right -= symbolSide + spacing;
    }
    // The flexible space stands between the title and whatever follows it, 12 from the title.
    right -= spacerMinimum + spacing;
    // In a row too narrow for its fixed parts the title gets width 0, not a negative one.
    result.title = slot(left, std::max(0.0, right - left), content.height());
    return result;
}

double naturalWidth(bool hasSymbol, bool hasSpinner, double titleWidth, double countWidth, double spacerMinimum) {
    // At exactly this width layout() leaves the title titleWidth: the gaps added here are those it
    // subtracts.
    double width = titleWidth + spacing + spacerMinimum;
    if (hasSymbol) width += symbolSide + spacing;
    if (hasSpinner) width += spacing + symbolSide;
    if (countWidth > 0) width += spacing + countWidth;
    return width;
}

void paintSelectionMark(QPainter& painter, const QRectF& mark, const QPalette& palette, bool selected) {
    if (!selected) return;
    QColor fill = labelColors::accent(palette);
    // Scales the accent's own alpha, so an accent that is already translucent stays lighter.
    fill.setAlphaF(float(fill.alphaF() * selectedFillOpacity));
    QPainterPath path;
    path.addRoundedRect(mark, markRadius, markRadius);
    painter.fillPath(path, fill);
}

void paintFocusRing(QPainter& painter, const QRectF& bounds, const QPalette& palette, double radius) {
    QColor color = labelColors::accent(palette);
    color.setAlphaF(float(color.alphaF() * 0.8));
    painter.save();
    painter.setPen(QPen(color, 1.5));
    painter.setBrush(Qt::NoBrush);
    // The 1.5 wide stroke is centred on its path, so moving the path in by half of that keeps the
    // ring inside `bounds`.
    painter.drawRoundedRect(bounds.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    painter.restore();
}

void paintSwitch(QPainter& painter, const QRectF& track, const QPalette& palette, bool on, bool focused) {
    const double radius = track.height() / 2;
    QPainterPath path;
    path.addRoundedRect(track, radius, radius);
    if (on) {
        painter.fillPath(path, labelColors::accent(palette));
    } else {
        QColor fill = labelColors::primary(palette);
        fill.setAlphaF(0.16F);
        painter.fillPath(path, fill);
    }
    // The knob keeps a hairline edge so that it stands out of a light track as well.
    const double inset = 1.5;
    const double knob = track.height() - 2 * inset;
    // For a track 36 wide and 20 high the knob is 17 across and starts 1.5 from the left when off,
    // 17.5 when on.
    const double x = on ? track.right() - inset - knob : track.left() + inset;
    QColor edge = labelColors::primary(palette);
    edge.setAlphaF(0.22F);
    painter.save();
    painter.setPen(QPen(edge, 0.5));
    painter.setBrush(palette.color(QPalette::HighlightedText));
    painter.drawEllipse(QRectF(x, track.top() + inset, knob, knob));
    painter.restore();
    // The ring covers the band from 1 to 2.5 outside the track, so the caller has to leave that
    // much room around it. The radius grows by the same 2.5 to stay parallel to the track's ends.
    if (focused) paintFocusRing(painter, track.adjusted(-2.5, -2.5, 2.5, 2.5), palette, radius + 2.5);
}

void paintSymbol(QPainter& painter, const QRectF& slot, std::optional<SystemSymbol> symbol, const QColor& color) {
    // Without a symbol nothing is drawn, though layout() may still have kept the slot, so titles
    // stay aligned.
    if (symbol) paintSystemSymbol(painter, slot, *symbol, color);
}

} // namespace glimmerdeck::ui::sidebarRowStyle
