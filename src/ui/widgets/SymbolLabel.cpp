/*
 * Paints an optional symbol and one line of text in a single tone, over an optional capsule.
 * Setters ignore an unchanged value; those that affect the size go through relayout(), the others
 * only repaint. The size hint asks for the full text, and painting elides it to the width the
 * widget really got. naturalWidth(), shownText() and paintEvent() share the same arithmetic of
 * padding, symbol slot and spacing, so a change to one must be made in all three.
 */
#include "ui/widgets/SymbolLabel.h"

#include "ui/widgets/LabelColors.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace glimmerdeck::ui {

// The text font is a copy of the widget's font at this moment; after that it changes through
// setTextFont().
SymbolLabel::SymbolLabel(QWidget* parent) : QWidget(parent), m_font(font()) {
    // Clicks and hovers pass through to the widget underneath, so a label can lie on something
    // clickable.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SymbolLabel::setSymbol(std::optional<SystemSymbol> symbol) {
    if (m_symbol == symbol) return;
    m_symbol = symbol;
    relayout();
}

void SymbolLabel::setText(const QString& text) {
    if (m_text == text) return;
    m_text = text;
    relayout();
}

void SymbolLabel::setTextFont(const QFont& font) {
    if (m_font == font) return;
    m_font = font;
    relayout();
}

void SymbolLabel::setTone(Tone tone) {
    if (m_tone == tone) return;
    m_tone = tone;
    update();
}

void SymbolLabel::setSpacing(int spacing) {
    if (m_spacing == spacing) return;
    m_spacing = spacing;
    relayout();
}

void SymbolLabel::setPadding(const QMargins& padding) {
    if (m_padding == padding) return;
    m_padding = padding;
    relayout();
}

// The capsule fills the bounds the label already has, so switching it needs no new layout; the
// room around the text comes from the padding.
void SymbolLabel::setCapsule(bool capsule) {
    if (m_capsule == capsule) return;
    m_capsule = capsule;
    update();
}

void SymbolLabel::relayout() {
    updateGeometry();
    update();
}

// Spacing counts only between a symbol and a text, so a symbol alone takes just its slot and the
// padding. The text's width is rounded up: 40.2 asks for 41, where 40 would be too narrow for it.
int SymbolLabel::naturalWidth() const {
    int width = m_padding.left() + m_padding.right();
    if (m_symbol) width += symbolSlotWidth;
    if (!m_text.isEmpty()) {
        width += static_cast<int>(std::ceil(QFontMetricsF(m_font).horizontalAdvance(m_text)));
        if (m_symbol) width += m_spacing;
    }
    return width;
}

// The height comes from the font even when there is no text, so labels with the same font and
// padding are equally high.
QSize SymbolLabel::sizeHint() const {
    const int line = static_cast<int>(std::ceil(QFontMetricsF(m_font).height()));
    return {naturalWidth(), line + m_padding.top() + m_padding.bottom()};
}

QString SymbolLabel::shownText() const {
    int room = width() - m_padding.left() - m_padding.right();
    if (m_symbol) room -= symbolSlotWidth + m_spacing;
    // A label narrower than its padding and symbol would give a negative room, which is held at 0.
    return QFontMetrics(m_font).elidedText(m_text, Qt::ElideRight, std::max(room, 0));
}

QColor SymbolLabel::toneColor() const {
    switch (m_tone) {
    case Tone::primary: return labelColors::primary(palette());
    case Tone::secondary: return labelColors::secondary(palette());
    case Tone::tertiary: return labelColors::tertiary(palette());
    case Tone::accent: return labelColors::accent(palette());
    case Tone::destructive: return labelColors::destructive(palette());
    }
    return labelColors::primary(palette());
}

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    if (m_capsule) {
        QColor fill = labelColors::accent(palette());
        fill.setAlphaF(0.10F);
        QPainterPath capsule;
        // A radius of half the height turns both ends into half circles. The capsule spans the
        // padding too and is painted first, so that it lies under the symbol and text.
        capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
        painter.fillPath(capsule, fill);
    }
    const QRectF content = bounds.adjusted(m_padding.left(), m_padding.top(), -m_padding.right(), -m_padding.bottom());
    const QColor color = toneColor();
    double x = content.left();
    const QFontMetricsF metrics(m_font);
    if (m_symbol) {
        // As tall as the text's capitals and descenders, centred in its slot.
        const double side = std::min<double>(symbolSlotWidth, metrics.ascent());
        paintSystemSymbol(painter, QRectF(x, content.center().y() - side / 2, symbolSlotWidth, side), *m_symbol, color);
        // x moves on to where the text starts; without a symbol the text starts at the padding.
        x += symbolSlotWidth + m_spacing;
    }
    if (!m_text.isEmpty()) {
        painter.setFont(m_font);
        painter.setPen(color);
        painter.drawText(QRectF(x, content.top(), content.right() - x, content.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    }
}

void SymbolLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Colours are read from the palette while painting, so a repaint is enough to take on a new
    // one.
    if (event->type() == QEvent::PaletteChange) update();
}

} // namespace glimmerdeck::ui
