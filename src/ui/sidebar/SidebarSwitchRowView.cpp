/*
 * Builds a row on QAbstractButton whose checked flag is moved by setOn() and not by clicks: a
 * click becomes a request for the opposite state, which the owner answers through setOn(). The
 * geometry is one chain: paddedRect() places the switch, the switch bounds the text, and the
 * text's width decides where shownText() is cut. Both size hints add up the same widths, so a
 * change to that layout has to be made in them too.
 */
#include "ui/sidebar/SidebarSwitchRowView.h"

#include "ui/sidebar/SidebarRowAccessible.h"
#include "ui/widgets/LabelColors.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace glimmerdeck::ui {

SidebarSwitchRowView::SidebarSwitchRowView(SystemSymbol symbol, const QString& text, const QString& tip,
                                           QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol) {
    SidebarRowAccessible::install();
    setCheckable(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setContentsMargins(insets);
    setText(text);
    setToolTip(tip);
    // The checked flag is still untouched when clicked arrives, because nextCheckState() does
    // nothing, so its negation is the wanted state: a row shown as on asks for false.
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT toggleRequested(!isChecked()); });
}

SidebarSwitchRowView::~SidebarSwitchRowView() = default;

void SidebarSwitchRowView::setOn(bool on) {
    if (on == isChecked()) return;
    // setChecked() emits toggled but not clicked, so showing a state here sends no
    // toggleRequested() back to the owner.
    setChecked(on);
    update();
}

void SidebarSwitchRowView::setBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    // Qt repaints a widget when its enabled state changes, so this setter needs no update() of its
    // own.
    setEnabled(!busy);
}

void SidebarSwitchRowView::setUnavailable(bool unavailable) {
    if (unavailable == m_unavailable) return;
    m_unavailable = unavailable;
    setAccessibleDescription(unavailable ? sidebarRowStyle::unavailableText() : QString());
    update();
}

QFont SidebarSwitchRowView::textFont() const { return sidebarRowStyle::titleFont(font(), false); }

QRectF SidebarSwitchRowView::paddedRect() const {
    using namespace sidebarRowStyle;
    return QRectF(contentsRect()).adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
}

QRectF SidebarSwitchRowView::switchRect() const {
    const QRectF padded = paddedRect();
    // With a padded rectangle ending at 210 and centred on 14, the switch spans 180 to 210 across
    // and 5.5 to 22.5 down.
    return QRectF(padded.right() - switchWidth, padded.center().y() - switchHeight / 2, switchWidth, switchHeight);
}

QRectF SidebarSwitchRowView::textRect() const {
    using namespace sidebarRowStyle;
    const QRectF padded = paddedRect();
    const double left = padded.left() + symbolSide + spacing;
    // The label's flexible space may shrink to nothing; the switch keeps the label's spacing.
    const double right = switchRect().left() - spacing;
    // In a row too narrow for symbol, spacing and switch, the right edge falls left of the left
    // one; the width then stops at zero.
    return QRectF(left, padded.top(), std::max(0.0, right - left), padded.height());
}

QString SidebarSwitchRowView::shownText() const {
    return QFontMetricsF(textFont()).elidedText(text(), Qt::ElideRight, textRect().width());
}

QSize SidebarSwitchRowView::sizeHint() const {
    using namespace sidebarRowStyle;
    // Rounded up, so that a fraction of a pixel does not elide the text at the hinted width.
    const double textWidth = std::ceil(QFontMetricsF(textFont()).horizontalAdvance(text()));
    const double width = insets.left() + insets.right() + 2 * horizontalPadding + symbolSide + spacing + textWidth +
                         spacing + switchWidth;
    const double height = std::max(contentHeight(font()), switchHeight) + 2 * verticalPadding + insets.top() +
                          insets.bottom();
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

QSize SidebarSwitchRowView::minimumSizeHint() const {
    using namespace sidebarRowStyle;
    // The narrowest useful label is one wide letter and the ellipsis.
    const double textWidth = std::ceil(QFontMetricsF(textFont()).horizontalAdvance(QStringLiteral("W…")));
    const double width = insets.left() + insets.right() + 2 * horizontalPadding + symbolSide + spacing + textWidth +
                         spacing + switchWidth;
    return QSize(int(std::ceil(width)), sizeHint().height());
}

void SidebarSwitchRowView::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Both size hints are measured with the font, so the layout must ask for them again.
    if (event->type() == QEvent::FontChange) updateGeometry();
}

void SidebarSwitchRowView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A held key asks once; its repeats are swallowed here too, not passed on to the base
        // class.
        if (!event->isAutoRepeat()) click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SidebarSwitchRowView::paintSwitch(QPainter& painter) const {
    sidebarRowStyle::paintSwitch(painter, switchRect(), palette(), isChecked(), hasFocus());
}

void SidebarSwitchRowView::paintEvent(QPaintEvent*) {
    using namespace sidebarRowStyle;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(disabledOpacity);
    const QRectF padded = paddedRect();
    const double strength = painter.opacity();
    // Opacities multiply: a row both disabled and unavailable draws its symbol and text at
    // disabledOpacity squared. The switch is drawn after the row's own strength is put back, so an
    // unavailable source does not dim it.
    if (m_unavailable) painter.setOpacity(strength * disabledOpacity);
    paintSymbol(painter, QRectF(padded.left(), padded.center().y() - symbolSide / 2, symbolSide, symbolSide), m_symbol,
                labelColors::secondary(palette()));
    painter.setFont(textFont());
    painter.setPen(labelColors::primary(palette()));
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    painter.setOpacity(strength);
    paintSwitch(painter);
}

} // namespace glimmerdeck::ui
