/*
 * Shows a Look that a subclass fills in: setLook() stores it, re-measures, places the spinner and
 * asks for a repaint. Painting, title shortening and the spinner's position all take their
 * rectangles from itemLayout(), so they agree with one another. The spinner is a child widget and
 * the tooltip a stored property, so relayout() must run whenever the look, size or font changes;
 * everything else is worked out at paint time.
 */
#include "ui/sidebar/SidebarRowButton.h"

#include "ui/sidebar/SidebarRowAccessible.h"
#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/LabelColors.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace glimmerdeck::ui {

SidebarRowButton::SidebarRowButton(const QMargins& insets, QWidget* parent) : QAbstractButton(parent) {
    SidebarRowAccessible::install();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Reached by Tab; a click leaves the focus where it was, so the gallery keeps its keys.
    setFocusPolicy(Qt::TabFocus);
    setContentsMargins(insets);
    m_spinner = new ActivitySpinner(this);
    m_spinner->hide();
}

SidebarRowButton::~SidebarRowButton() = default;

void SidebarRowButton::setPulse(ScreenshotPlaceholderPulse* pulse) { m_spinner->setPulse(pulse); }

void SidebarRowButton::setLook(Look look) {
    // Compared before m_look is overwritten. Selection counts because a selected title is set in
    // medium weight, which can be wider.
    const bool widthChanged = look.title != m_look.title || look.isSelected != m_look.isSelected ||
                              look.count != m_look.count || look.spinner != m_look.spinner ||
                              look.hasSymbolSlot != m_look.hasSymbolSlot;
    m_look = std::move(look);
    setText(m_look.title);
    setAccessibleDescription(m_look.isUnavailable ? sidebarRowStyle::unavailableText() : QString());
    if (widthChanged) updateGeometry();
    relayout();
    update();
}

// isHidden() tells whether the row itself has hidden the spinner; isVisible() would also be false
// while a parent is hidden.
bool SidebarRowButton::isSpinnerShown() const { return !m_spinner->isHidden(); }

QFont SidebarRowButton::titleFont() const {
    return sidebarRowStyle::titleFont(font(), m_look.mediumTitle || m_look.isSelected);
}

QRectF SidebarRowButton::paddedRect() const {
    using namespace sidebarRowStyle;
    return markRect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
}

// Zero means no count at all. A count that is present and holds 0 still has the width of "0" and
// is drawn.
double SidebarRowButton::countWidth() const {
    if (!m_look.count) return 0;
    return std::ceil(QFontMetricsF(sidebarRowStyle::countFont(font())).horizontalAdvance(
        sidebarRowStyle::countText(*m_look.count)));
}

sidebarRowStyle::Layout SidebarRowButton::itemLayout() const {
    sidebarRowStyle::Layout items =
        sidebarRowStyle::layout(paddedRect(), m_look.hasSymbolSlot || m_look.spinner == SpinnerPlace::leading,
                                m_look.spinner == SpinnerPlace::trailing, countWidth(), m_look.spacerMinimum);
    // layout() places only a trailing spinner; a leading one borrows the symbol's slot, which is
    // reserved above even if the look has no symbol slot.
    if (m_look.spinner == SpinnerPlace::leading) items.spinner = items.symbol;
    return items;
}

QString SidebarRowButton::shownTitle() const {
    return QFontMetricsF(titleFont()).elidedText(m_look.title, m_look.titleElision, itemLayout().title.width());
}

void SidebarRowButton::relayout() {
    const bool spinning = m_look.spinner != SpinnerPlace::none;
    m_spinner->setVisible(spinning);
    if (spinning) {
        const QRectF slot = itemLayout().spinner;
        // Child widgets sit on whole pixels while the slot may start on a half, hence the
        // rounding.
        m_spinner->move(int(std::lround(slot.left())), int(std::lround(slot.top())));
    }
    // A tooltip from the look wins. Otherwise the full title is offered only while the painted one
    // is shortened, so it comes and goes with the width.
    if (!m_look.toolTip.isEmpty()) setToolTip(m_look.toolTip);
    else setToolTip(shownTitle() == m_look.title ? QString() : m_look.title);
}

// The size at which `title` fits uncut: the same parts that itemLayout() takes away, plus padding
// and contents margins. The height doesn't depend on the title.
QSize SidebarRowButton::widthForTitle(const QString& title) const {
    using namespace sidebarRowStyle;
    const double titleWidth = std::ceil(QFontMetricsF(titleFont()).horizontalAdvance(title));
    const double width =
        naturalWidth(m_look.hasSymbolSlot || m_look.spinner == SpinnerPlace::leading,
                     m_look.spinner == SpinnerPlace::trailing, titleWidth, countWidth(), m_look.spacerMinimum) +
        2 * horizontalPadding + contentsMargins().left() + contentsMargins().right();
    const double height = contentHeight(font()) + 2 * verticalPadding + contentsMargins().top() +
                          contentsMargins().bottom();
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

QSize SidebarRowButton::sizeHint() const { return widthForTitle(m_look.title); }

// Room for a first letter and the ellipsis: narrower than that, the row would only clip.
QSize SidebarRowButton::minimumSizeHint() const { return widthForTitle(QStringLiteral("W…")); }

// The contents margins lie outside both rectangles, so a click there misses the row in either
// case.
bool SidebarRowButton::hitButton(const QPoint& position) const {
    return (m_look.paddingTakesClicks ? markRect() : paddedRect()).contains(position);
}

void SidebarRowButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    relayout();
}

void SidebarRowButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Colours need no such step, as they are read from the palette at each paint.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        relayout();
    }
}

void SidebarRowButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Holding the key down clicks once: repeats are swallowed by the return below and not
        // passed on to the parent. Space is left to QAbstractButton.
        if (!event->isAutoRepeat()) click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SidebarRowButton::paintEvent(QPaintEvent*) {
    using namespace sidebarRowStyle;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Covers all that this painter draws, mark and focus ring included, but not the spinner, which
    // paints itself.
    if (!isEnabled() || m_look.isUnavailable) painter.setOpacity(disabledOpacity);
    const QRectF mark = markRect();
    paintSelectionMark(painter, mark, palette(), m_look.isSelected);
    if (hasFocus()) paintFocusRing(painter, mark, palette(), markRadius);

    const Layout items = itemLayout();
    const bool selected = m_look.isSelected;
    const QColor accent = labelColors::accent(palette());
    if (m_look.spinner != SpinnerPlace::leading)
        paintSymbol(painter, items.symbol, m_look.symbol, selected ? accent : labelColors::secondary(palette()));

    painter.setFont(titleFont());
    painter.setPen(selected ? accent : labelColors::primary(palette()));
    painter.drawText(items.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle());

    if (m_look.count) {
        painter.setFont(countFont(font()));
        painter.setPen(selected ? accent : labelColors::secondary(palette()));
        painter.drawText(items.count, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                         countText(*m_look.count));
    }
}

} // namespace glimmerdeck::ui
