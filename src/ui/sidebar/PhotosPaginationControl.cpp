/*
 * Joins a pull-down menu for loading older screenshots with a spinner for the load in progress.
 * The menu's actions leave as signals, and the owner reports back through the loading flag. That
 * flag disables the menu at once but reaches the spinner only through the timing object, which
 * delays and prolongs its display. Being shown or hidden switches the timing on and off.
 */
#include "ui/sidebar/PhotosPaginationControl.h"

#include "ui/sidebar/PaginationSpinnerTiming.h"
#include "ui/sidebar/SidebarRowStyle.h"
#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <array>
#include <cmath>

namespace glimmerdeck::ui {

namespace {

// The menu's title as a borderless pull-down: the text and a small chevron, no frame; the text
// starts at the leading edge, so it lines up with the caption above it. Pressed or open, a faint
// fill shows behind it; a disabled menu is drawn dimmed.
class PhotosPaginationControlMenuButton final : public QToolButton {
public:
    static constexpr double chevronGap = 4;
    static constexpr double chevronWidth = 7;
    static constexpr double verticalPadding = 3;

    explicit PhotosPaginationControlMenuButton(QWidget* parent) : QToolButton(parent) {}

    // Must agree with the positions in paintEvent(). An advance of 60.3 gives 60.3 + 4 + 7 + 1 =
    // 72.3, rounded up to 73; the last pixel leaves room for the round cap of the chevron's line.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return QSize(int(std::ceil(metrics.horizontalAdvance(text()) + chevronGap + chevronWidth + 1)),
                     int(std::ceil(metrics.height() + 2 * verticalPadding)));
    }
    // The same as the hint, so a tight layout cannot cut off the chevron.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Set before anything is drawn, so it dims the title and the chevron alike.
        if (!isEnabled()) painter.setOpacity(sidebarRowStyle::disabledOpacity);
        if (isDown()) {
            QColor fill = labelColors::primary(palette());
            fill.setAlphaF(0.1F);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(-0.5, 0.5, 0.5, -0.5), 4, 4);
            painter.fillPath(path, fill);
        }
        if (hasFocus()) sidebarRowStyle::paintFocusRing(painter, QRectF(rect()), palette(), 4);
        const QFontMetricsF metrics(font());
        const double textWidth = metrics.horizontalAdvance(text());
        painter.setPen(labelColors::primary(palette()));
        // The extra pixel keeps rounding of the measured width from clipping the last letter.
        painter.drawText(QRectF(0, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         text());
        const double middle = height() / 2.0;
        const double left = textWidth + chevronGap;
        QPen pen(labelColors::secondary(palette()), 1.4);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        // For a height of 20 and a text 60 wide, the line runs from (64, 8.5) down to (67.5, 12)
        // and up to (71, 8.5).
        const std::array chevron{QPointF(left, middle - 1.5), QPointF(left + chevronWidth / 2, middle + 2),
                                 QPointF(left + chevronWidth, middle - 1.5)};
        painter.drawPolyline(chevron.data(), int(chevron.size()));
    }
};

} // namespace

PhotosPaginationControl::PhotosPaginationControl(std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), m_timing(new PaginationSpinnerTiming(std::move(clock), this)) {
    // The size hint is the upper limit for the width and fixes the height, so spare room in the
    // sidebar goes elsewhere.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_button = new PhotosPaginationControlMenuButton(this);
    m_button->setText(tr("Load Older…"));
    m_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A press opens the menu directly; the button has no action of its own.
    m_button->setPopupMode(QToolButton::InstantPopup);
    // Tab reaches the button but a mouse click does not focus it, so clicking leaves the keyboard
    // focus where it was.
    m_button->setFocusPolicy(Qt::TabFocus);
    // The button is the parent because setMenu() does not take ownership.
    m_menu = new QMenu(m_button);
    // A popup takes no palette from its parent unless asked: a dark sidebar gets a dark menu.
    m_menu->setAttribute(Qt::WA_WindowPropagation);
    m_loadMore = m_menu->addAction(tr("Load 30 More Days"));
    m_loadAll = m_menu->addAction(tr("Load All Older Screenshots"));
    m_button->setMenu(m_menu);
    row->addWidget(m_button, 0, Qt::AlignVCenter);

    // The spinner stands at the trailing edge of the room kept after the menu.
    row->addSpacing(trailingInset - ActivitySpinner::smallSize);
    m_spinner = new ActivitySpinner(this);
    // The room stays while the spinner is hidden, so the menu never moves.
    QSizePolicy spinnerPolicy = m_spinner->sizePolicy();
    spinnerPolicy.setRetainSizeWhenHidden(true);
    m_spinner->setSizePolicy(spinnerPolicy);
    // An explicit hide keeps the spinner hidden when the control itself is shown. It also matches
    // the timing's initial phase, which matters because the timing signals only changes.
    m_spinner->hide();
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);

    connect(m_loadMore, &QAction::triggered, this, &PhotosPaginationControl::loadMoreRequested);
    connect(m_loadAll, &QAction::triggered, this, &PhotosPaginationControl::loadAllRequested);
    // The only connection that shows or hides the spinner after construction.
    connect(m_timing, &PaginationSpinnerTiming::spinnerVisibleChanged, m_spinner, &QWidget::setVisible);
    applyFont();
    updateAccessibility();
}

PhotosPaginationControl::~PhotosPaginationControl() = default;

// The menu is disabled immediately, so no second request can be chosen from it during a load,
// while the spinner waits for the timing. A load of 200 ms disables the menu briefly and never
// shows the spinner.
void PhotosPaginationControl::setLoading(bool loading) {
    if (loading == m_loading) return;
    m_loading = loading;
    m_button->setEnabled(!loading);
    m_timing->setLoading(loading);
    // Reads m_loading, so it has to follow the assignment above.
    updateAccessibility();
}

void PhotosPaginationControl::setCanLoadMore(bool canLoadMore) {
    if (canLoadMore == m_canLoadMore) return;
    m_canLoadMore = canLoadMore;
    // Only the 30-day entry goes; the one for all older screenshots stays in the menu.
    m_loadMore->setVisible(canLoadMore);
}

void PhotosPaginationControl::setPulse(ScreenshotPlaceholderPulse* pulse) { m_spinner->setPulse(pulse); }

bool PhotosPaginationControl::isSpinnerVisible() const { return m_timing->isSpinnerVisible(); }

void PhotosPaginationControl::updateAccessibility() {
    m_button->setAccessibleName(m_button->text());
    // The description is emptied again after the load, so assistive tools do not go on announcing
    // it.
    m_button->setAccessibleDescription(m_loading ? tr("Loading older screenshots") : QString());
}

void PhotosPaginationControl::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timing starts from hidden here, so a control shown in the middle of a load still waits
    // the full 300 ms before its spinner appears. A repeated show event has no effect.
    m_timing->setActive(true);
}

void PhotosPaginationControl::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Ends any sleep in progress and hides the spinner without completing its minimum time, as
    // nobody can see it.
    m_timing->setActive(false);
}

void PhotosPaginationControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The button's font is derived from the control's, not from its own, so repeated changes do
    // not add up. Setting it notifies the button only, so this handler does not call itself.
    if (event->type() == QEvent::FontChange) applyFont();
}

// The caption font of the menu's title.
void PhotosPaginationControl::applyFont() { m_button->setFont(scaledFont(font(), 10)); }

} // namespace glimmerdeck::ui
