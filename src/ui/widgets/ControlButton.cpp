/*
 * Paints a push button with an optional symbol before its title, in colours chosen by style and
 * enabled state. sizeHint() and paintEvent() measure the same content, the title in titleFont()
 * plus a symbol as wide as the font's ascent, so a change to one must be made in the other.
 * Setters return early on an equal value and ask for a new layout only where the size can change.
 */
#include "ui/widgets/ControlButton.h"

#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SystemSymbol.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace glimmerdeck::ui {
namespace {

QColor controlButtonFaded(QColor color, float alpha) {
    color.setAlphaF(alpha);
    return color;
}

} // namespace

ControlButton::ControlButton(const QString& title, const QString& icon, ButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), m_symbolName(icon), m_style(style) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ControlButton::setTitle(const QString& title) {
    if (title == text()) return;
    setText(title);
    updateGeometry();
}

void ControlButton::setSymbolName(const QString& icon) {
    if (icon == m_symbolName) return;
    m_symbolName = icon;
    // Gaining or losing a symbol changes the width, so the layout has to ask for the size again.
    updateGeometry();
    update();
}

void ControlButton::setButtonStyle(ButtonStyle style) {
    if (style == m_style) return;
    m_style = style;
    // A style changes colours only, so a repaint is enough.
    update();
}

// Gives text, fill and outline, in that order. The disabled look comes before the style, so all
// disabled buttons look alike.
ControlButton::Colors ControlButton::colors(const QPalette& palette, ButtonStyle style, bool disabled) {
    if (disabled)
        return {labelColors::tertiary(palette), palette.color(QPalette::Window), labelColors::separator(palette)};
    switch (style) {
    case ButtonStyle::primary:
        return {QColor(Qt::white), labelColors::accent(palette), labelColors::accent(palette)};
    case ButtonStyle::secondary:
        return {labelColors::primary(palette), palette.color(QPalette::Base), labelColors::separator(palette)};
    case ButtonStyle::destructive: {
        const QColor red = labelColors::destructive(palette);
        return {red, controlButtonFaded(red, 0.10F), controlButtonFaded(red, 0.30F)};
    }
    }
    return {};
}

QFont ControlButton::titleFont() const { return scaledFont(font(), titlePoints, QFont::DemiBold); }

QSize ControlButton::sizeHint() const {
    const QFontMetrics metrics(titleFont());
    int width = metrics.horizontalAdvance(text());
    // A name that matches no symbol takes no room, just as paintEvent() then draws the title
    // alone.
    if (systemSymbolNamed(m_symbolName)) width += metrics.ascent() + spacing;
    return {horizontalPadding + width + horizontalPadding, verticalPadding + metrics.height() + verticalPadding};
}

void ControlButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colors look = currentColors();
    // A press dims the whole button, as a plain button's label dims.
    if (isDown()) painter.setOpacity(0.75);

    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius, cornerRadius);
    painter.fillPath(shape, look.fill);
    painter.strokePath(shape, QPen(look.outline, 1));
    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(frame.adjusted(1, 1, -1, -1), cornerRadius - 1, cornerRadius - 1);
        // On the accent fill of an enabled primary button an accent ring would not show, so the
        // ring is white there. A disabled one has the window colour as its fill and keeps the
        // accent ring.
        painter.strokePath(ring, QPen(m_style == ButtonStyle::primary && isEnabled()
                                          ? controlButtonFaded(Qt::white, 0.85F)
                                          : labelColors::accent(palette()),
                                      2));
    }

    const QFont font = titleFont();
    const QFontMetrics metrics(font);
    const std::optional<SystemSymbol> symbol = systemSymbolNamed(m_symbolName);
    const int symbolSide = metrics.ascent();
    const int contentWidth =
        metrics.horizontalAdvance(text()) + (symbol ? symbolSide + spacing : 0);
    // Centred in whatever room the layout gives, so a stretched button keeps its label in the middle.
    double left = (width() - contentWidth) / 2.0;
    if (symbol) {
        paintSystemSymbol(painter, QRectF(left, (height() - symbolSide) / 2.0, symbolSide, symbolSide), *symbol,
                          look.text);
        // Moves past the symbol, so the title starts at the same offset that contentWidth allowed
        // for.
        left += symbolSide + spacing;
    }
    painter.setFont(font);
    painter.setPen(look.text);
    painter.drawText(QRectF(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void ControlButton::changeEvent(QEvent* event) {
    // titleFont() is derived from the widget's font, so a new font changes the size hint too.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QAbstractButton::changeEvent(event);
}

} // namespace glimmerdeck::ui
