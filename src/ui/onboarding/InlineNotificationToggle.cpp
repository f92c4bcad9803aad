/*
 * Builds and drives a card row that shows the notification permission next to one control fitting
 * its state. The permission, the waiting flag and the timed-out flag are the shared state: the
 * methods change them, and showState turns them into text, tints and visible controls, while
 * paintEvent picks the border from the same permission. Readings taken on show, on activation and
 * by the poll come in through applyStatus, whereas a request writes its own outcome. Tasks hold
 * the row through a QPointer and check it again after each wait, because the row can be destroyed
 * while they are suspended.
 */
#include "ui/onboarding/InlineNotificationToggle.h"

#include "assistant/CommandLocator.h"
#include "core/TaskHandle.h"
#include "logging/AppLogger.h"
#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/OpacityFade.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"
#include "ui/widgets/SystemSymbol.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <stdexcept>

namespace glimmerdeck::ui {
namespace {

using platform::NotificationSettingsCommand;
using State = NotificationPermissionState;

// Inside the card, between its edge and the content.
constexpr int toggleRowPadding = 12;
// Around the card, left and right.
constexpr int toggleRowInset = 20;
constexpr double toggleCornerRadius = 10;
constexpr int toggleBadgeSide = 36;
constexpr int toggleCheckmarkSide = 20;

QColor withToggleAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

// The bell on its accent square; only decoration, so assistive technology skips it.
class NotificationBadge final : public QWidget {
public:
    explicit NotificationBadge(QWidget* parent) : QWidget(parent) {
        setFixedSize(toggleBadgeSide, toggleBadgeSide);
        // Clicks on the badge go to the row beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = labelColors::accent(palette());
        QPainterPath square;
        square.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(square, withToggleAlpha(accent, 0.1));
        // QFontInfo gives the pixel size of the font really used, so the symbol grows with the
        // scaled text while the square stays fixed. A 16 px symbol in the 36 px square starts at
        // (36 - 16) / 2 = 10.
        const double symbol = QFontInfo(scaledFont(font(), 16)).pixelSize();
        paintSystemSymbol(painter, QRectF((width() - symbol) / 2, (height() - symbol) / 2, symbol, symbol),
                          SystemSymbol::bellBadge, accent);
    }
};

// The granted state's mark.
class GrantedCheckmark final : public QWidget {
public:
    explicit GrantedCheckmark(QWidget* parent) : QWidget(parent) {
        setFixedSize(toggleCheckmarkSide, toggleCheckmarkSide);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSystemSymbol(painter, QRectF(rect()), SystemSymbol::checkmarkCircleFill, labelColors::green(palette()));
    }
};

// A plain button: its title in a tint on a rounded square of the same tint at 10 %, or while busy a
// small spinner in a fixed frame.
class TintedButton final : public QAbstractButton {
public:
    // The tint is a function of the palette, not a colour, and is evaluated at each paint, so a
    // theme change needs no call into the button.
    TintedButton(std::function<QColor(const QPalette&)> tint, QWidget* parent)
        : QAbstractButton(parent), m_tint(std::move(tint)), m_spinner(new ActivitySpinner(this)) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        m_spinner->hide();
    }

    void setPulse(ScreenshotPlaceholderPulse* pulse) { m_spinner->setPulse(pulse); }

    // Swaps the title for the spinner. The size hint differs between the two states, so the layout
    // has to be told as well as the painting.
    void setBusy(bool busy) {
        if (busy == m_busy) return;
        m_busy = busy;
        m_spinner->setVisible(busy);
        updateGeometry();
        update();
    }
    bool isBusy() const { return m_busy; }
    // Also overwrites the accessible name, so a caller that wants a different one must set it
    // after this call, as showState does.
    void setTitle(const QString& title) {
        setText(title);
        setAccessibleName(title);
        updateGeometry();
    }

    QSize sizeHint() const override {
        // While busy the size does not depend on the title, so a longer or translated text cannot
        // change the spinner's frame.
        if (m_busy) return {60, 28};
        const QFontMetrics metrics(titleFont());
        return {metrics.horizontalAdvance(text()) + 24, metrics.height() + 12};
    }
    // The same as the hint, so the layout does not squeeze the button below its title's width.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Disabling halves the tint first and the fill is derived from that: a disabled, unpressed
        // button is filled at 0.5 * 0.1 = 0.05, a pressed enabled one at 0.18.
        const QColor tint = withToggleAlpha(m_tint(palette()), isEnabled() ? 1.0 : 0.5);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, withToggleAlpha(tint, isDown() ? 0.18 : 0.1));
        // QAbstractButton draws nothing itself, so keyboard focus would be invisible without this
        // outline.
        if (hasFocus()) {
            painter.setPen(QPen(tint, 1));
            painter.drawPath(shape);
        }
        // The spinner is a child widget and paints itself over the fill.
        if (m_busy) return;
        painter.setPen(tint);
        painter.setFont(titleFont());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    void resizeEvent(QResizeEvent*) override {
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    }

private:
    QFont titleFont() const { return scaledFont(font(), 12, QFont::Medium); }

    std::function<QColor(const QPalette&)> m_tint;
    ActivitySpinner* m_spinner;
    bool m_busy = false;
};

// The header can only name QAbstractButton, as TintedButton is local to this file. The cast holds
// because the constructor stores nothing but TintedButtons in the members passed here.
TintedButton* tintedButton(QAbstractButton* button) { return static_cast<TintedButton*>(button); }

// Sets the colour in the label's own palette, which then no longer follows the window's for this
// role; changeEvent therefore has to tint again.
void tintToggleLabel(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

// Returns a hook that can be called later and repeatedly; nothing is looked up until then.
std::function<QCoro::Task<std::optional<NotificationSettingsCommand>>()> InlineNotificationToggle::settingsCommandLookup(
    std::shared_ptr<Clock> clock, QProcessEnvironment environment) {
    return [clock = std::move(clock), environment = std::move(environment)]()
               -> QCoro::Task<std::optional<NotificationSettingsCommand>> {
        // The search passes back only the program's path, as an optional string, and the command
        // is rebuilt from it below. The environment is copied into the search, so it does not
        // depend on this closure while it runs.
        auto looking = assistant::CommandLocator::answerWithin(
            [environment]() -> std::optional<QString> {
                const auto found = NotificationSettingsCommand::firstFound(
                    [&](const QString& name) { return assistant::CommandLocator::locate(name, environment); });
                if (!found) return std::nullopt;
                return found->program;
            },
            clock, assistant::CommandLocator::lookupTimeout);
        const std::optional<QString> path = co_await std::move(looking);
        if (!path) co_return std::nullopt;
        co_return NotificationSettingsCommand::forProgramPath(*path);
    };
}

// The dependencies are copied for each row, so the returned function can make more than one.
std::function<QWidget*(QWidget*)> InlineNotificationToggle::factory(Dependencies dependencies) {
    return [dependencies = std::move(dependencies)](QWidget* parent) -> QWidget* {
        return new InlineNotificationToggle(dependencies, parent);
    };
}

InlineNotificationToggle::InlineNotificationToggle(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)) {
    // Checked before any child is made. findSettingsCommand and pulse are not checked because the
    // row works without them: there is then no settings lookup, or no motion.
    if (!m_dependencies.clock || !m_dependencies.authorizationStatus || !m_dependencies.requestAuthorization)
        throw std::invalid_argument("The notification row needs its clock, the permission reading and the request");
    setAccessibleName(tr("Notifications"));
    auto* row = new QHBoxLayout(this);
    // The card is painted toggleRowInset inside the widget, so the side margins are 20 + 12 = 32
    // to leave 12 within the card.
    row->setContentsMargins(toggleRowInset + toggleRowPadding, toggleRowPadding, toggleRowInset + toggleRowPadding,
                            toggleRowPadding);
    row->setSpacing(12);
    row->addWidget(new NotificationBadge(this), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(tr("Notifications"), this);
    m_title->setFont(scaledFont(font(), 13, QFont::Medium));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("notificationStatus"));
    m_status->setFont(scaledFont(font(), 11));
    m_status->setWordWrap(true);
    // The stretches above and below keep the two lines centred together when the row is taller
    // than they are.
    texts->addStretch(1);
    texts->addWidget(m_title);
    texts->addWidget(m_status);
    texts->addStretch(1);
    // The texts take the width left over, and the controls keep their hinted size.
    row->addLayout(texts, 1);

    auto* request = new TintedButton(&labelColors::accent, this);
    request->setObjectName(QStringLiteral("notificationRequest"));
    request->setPulse(m_dependencies.pulse);
    connect(request, &QAbstractButton::clicked, this, &InlineNotificationToggle::requestPermission);
    m_request = request;
    auto* settings = new TintedButton(&labelColors::orange, this);
    settings->setObjectName(QStringLiteral("notificationSettings"));
    settings->setTitle(tr("Open Settings"));
    connect(settings, &QAbstractButton::clicked, this, &InlineNotificationToggle::openNotificationSettings);
    m_settings = settings;
    m_checkmark = new GrantedCheckmark(this);
    m_checkmark->setObjectName(QStringLiteral("notificationGranted"));
    m_checkmark->hide();
    m_checkmarkFade = new OpacityFade(*m_checkmark, transitionDuration, this);
    m_checkmarkFade->setPulse(m_dependencies.pulse);
    // All the controls share the trailing end of the layout; hidden ones take no room, and
    // showState leaves at most one visible.
    for (QWidget* control : {static_cast<QWidget*>(m_request), static_cast<QWidget*>(m_settings), m_checkmark})
        row->addWidget(control, 0, Qt::AlignVCenter);

    // The refresh of an activation only matters while the row is on screen.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible()) refreshPermissionState();
    });
    // Sets the buttons' visibility and the texts before the first show, when no reading has been
    // taken yet.
    showState();
}

// Only the request and the poll have stored handles. A permission reading or settings lookup still
// under way ends at its own check of the QPointer.
InlineNotificationToggle::~InlineNotificationToggle() {
    if (m_requestTask) m_requestTask->cancel();
    if (m_pollTask) m_pollTask->cancel();
}

// The order of the tests is the priority: waiting hides what was known before, and denied comes
// ahead of a time-out. The time-out text needs an undetermined permission, so a granted row shows
// the general line even if the flag is set.
QString InlineNotificationToggle::statusText() const {
    if (m_isRequesting) return tr("Waiting for your desktop's notification service to answer");
    if (m_permissionState == State::denied)
        return m_settingsCommand ? tr("Enable in your desktop's notification settings")
                                 : tr("Notifications are off for this desktop");
    if (m_didTimeOut && m_permissionState == State::notDetermined)
        return tr("Your desktop didn't answer. Try again.");
    return tr("Know when new screenshots are ready to search");
}

void InlineNotificationToggle::refreshPermissionState() {
    // The hook is copied into the task, so the task does not reach through the row to call it. The
    // handle is not kept, and hiding the row does not stop this reading.
    TaskHandle::start([status = m_dependencies.authorizationStatus,
                       self = QPointer<InlineNotificationToggle>(this)](CancellationToken token) -> QCoro::Task<> {
        auto reading = status();
        const State state = co_await std::move(reading);
        if (!self || token.isCancelled()) co_return;
        self->applyStatus(state);
    });
}

void InlineNotificationToggle::applyStatus(State status) {
    // Not determined says nothing new: whatever shows stays.
    if (status == State::notDetermined) return;
    setPermissionState(status);
    // Cancelled so that a late outcome of the request cannot overwrite the reading just shown.
    cancelRequest();
    // Also stops the poll on a visible row. When the poll itself made this call, it cancels its
    // own token here and ends at its next sleep or loop test.
    setRequesting(false);
    if (m_didTimeOut) {
        m_didTimeOut = false;
        showState();
    }
}

// A second call replaces the waiting request: the earlier one is cancelled and its outcome
// dropped, so only the latest can change the row.
void InlineNotificationToggle::requestPermission() {
    cancelRequest();
    m_didTimeOut = false;
    // On a visible row this starts the poll too, so the permission may be settled by a reading
    // before the request returns.
    setRequesting(true);
    showState();
    m_requestTask = TaskHandle::start([request = m_dependencies.requestAuthorization,
                                       self = QPointer<InlineNotificationToggle>(this)](CancellationToken token)
                                          -> QCoro::Task<> {
        // The row keeps no timer of its own and relies on the hook to return none when the limit
        // has passed. With 10 seconds and a poll every 500 ms, about 20 readings at most fit into
        // one request.
        auto asking = request(requestTimeLimitSeconds);
        const std::optional<State> outcome = co_await std::move(asking);
        // The row may still exist although this request was replaced, dropped by hiding or settled
        // by a reading, so the token is tested as well as the pointer.
        if (!self || token.isCancelled()) co_return;
        self->setRequesting(false);
        // No outcome means no answer in time: the permission keeps its last value and only the
        // flag changes.
        if (outcome) self->setPermissionState(*outcome);
        else self->m_didTimeOut = true;
        // The flag was set directly, after setRequesting had already refreshed the row, so "Try
        // again" would not appear without this call.
        self->showState();
    });
}

void InlineNotificationToggle::openNotificationSettings() {
    // Without a command nothing is started, and the call ends in the same warning as a failed
    // start.
    if (m_settingsCommand && m_settingsCommand->startDetached()) return;
    AppLogger::warning(QStringLiteral("Failed to open Notifications settings pane"), AppLogger::Category::appLifecycle);
}

void InlineNotificationToggle::setPermissionState(State state) {
    if (state == m_permissionState) return;
    m_permissionState = state;
    showState();
}

// Starts or stops the poll along with the flag, but only on a visible row. A request made while
// hidden gets its poll from showEvent.
void InlineNotificationToggle::setRequesting(bool requesting) {
    if (requesting == m_isRequesting) return;
    m_isRequesting = requesting;
    showState();
    if (isVisible()) restartPoll();
}

// Leaves m_isRequesting as it is; the caller must set it, or the row would keep showing the
// spinner.
void InlineNotificationToggle::cancelRequest() {
    if (m_requestTask) m_requestTask->cancel();
    m_requestTask.reset();
}

// Cancels the running poll before anything else, so there is at most one, and calling it with no
// request waiting just stops it.
void InlineNotificationToggle::restartPoll() {
    if (m_pollTask) m_pollTask->cancel();
    m_pollTask.reset();
    if (!m_isRequesting) return;
    m_pollTask = TaskHandle::start([status = m_dependencies.authorizationStatus, clock = m_dependencies.clock,
                                    self = QPointer<InlineNotificationToggle>(this)](CancellationToken token)
                                       -> QCoro::Task<> {
        // Reads first and sleeps afterwards, so the first reading does not wait for an interval.
        // The pointer is tested before the flag because the row may have gone during the sleep.
        while (self && self->m_isRequesting && !token.isCancelled()) {
            auto reading = status();
            const State state = co_await std::move(reading);
            if (!self || token.isCancelled()) co_return;
            // A decisive reading ends the request, which cancels this loop.
            self->applyStatus(state);
            try {
                // The sleep gets the token, so a cancelled poll leaves through the exception below
                // instead of taking another reading.
                auto sleeping = clock->sleep(pollInterval, token);
                co_await std::move(sleeping);
            } catch (const CancellationError&) {
                co_return;
            }
        }
    });
}

void InlineNotificationToggle::lookUpSettingsCommand() {
    if (m_lookedUpSettingsCommand || !m_dependencies.findSettingsCommand) return;
    // Set before the lookup starts, so showing the row again meanwhile starts no second one. A
    // lookup that found nothing is not repeated either.
    m_lookedUpSettingsCommand = true;
    TaskHandle::start([find = m_dependencies.findSettingsCommand,
                       self = QPointer<InlineNotificationToggle>(this)](CancellationToken) -> QCoro::Task<> {
        auto finding = find();
        std::optional<NotificationSettingsCommand> command = co_await std::move(finding);
        if (!self) co_return;
        self->m_settingsCommand = std::move(command);
        // The row may already show a denied permission; its button and status text both depend on
        // the command that has just arrived.
        self->showState();
    });
}

void InlineNotificationToggle::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    lookUpSettingsCommand();
    refreshPermissionState();
    // Does nothing unless a request was made while the row was hidden.
    restartPoll();
}

void InlineNotificationToggle::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_pollTask) m_pollTask->cancel();
    m_pollTask.reset();
    // The permission and the timed-out flag survive hiding; only the waiting ends, so the row
    // comes back with an enabled button.
    cancelRequest();
    // Not through setRequesting: a hidden row starts no poll.
    if (m_isRequesting) {
        m_isRequesting = false;
        showState();
    }
}

// Can be called at any time and derives everything from the current fields. Code that changes one
// of them directly has to call it afterwards.
void InlineNotificationToggle::showState() {
    auto* request = tintedButton(m_request);
    request->setBusy(m_isRequesting);
    request->setEnabled(!m_isRequesting);
    request->setTitle(m_didTimeOut && m_permissionState == State::notDetermined ? tr("Try again") : tr("Enable"));
    // Must follow setTitle, which has just set the accessible name to the title that the spinner
    // hides.
    if (m_isRequesting) request->setAccessibleName(tr("Waiting for notifications"));
    request->setVisible(m_permissionState == State::notDetermined);
    // A denied row without a command shows no control at all, and statusText then does not point
    // to the settings.
    m_settings->setVisible(m_permissionState == State::denied && m_settingsCommand.has_value());
    if (m_permissionState == State::granted) m_checkmarkFade->fadeIn();
    else {
        // Leaves at once: only its entrance moves.
        m_checkmarkFade->fadeOut();
        m_checkmark->hide();
    }
    m_status->setText(statusText());
    tintToggleLabel(m_title, labelColors::primary(palette()));
    tintToggleLabel(m_status, m_permissionState == State::denied ? labelColors::orange(palette()) : labelColors::secondary(palette()));
    setAccessibleDescription(statusText());
    // The card's border depends on the permission and is painted by the row itself, so changing
    // the children is not enough.
    update();
}

void InlineNotificationToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half pixel puts the 1 px border's centre line between pixel edges so that it stays
    // sharp. In a row 400 wide the path runs from 20.5 to 379.5 and the line covers 20 to 380.
    card.addRoundedRect(QRectF(rect()).adjusted(toggleRowInset + 0.5, 0.5, -toggleRowInset - 0.5, -0.5), toggleCornerRadius,
                        toggleCornerRadius);
    painter.fillPath(card, palette().color(QPalette::Base));
    QColor border;
    // There is no default colour, so a new permission state needs a case here.
    switch (m_permissionState) {
    case State::granted: border = withToggleAlpha(labelColors::green(palette()), 0.3); break;
    case State::notDetermined: border = withToggleAlpha(labelColors::secondary(palette()), 0.15); break;
    case State::denied: border = withToggleAlpha(labelColors::orange(palette()), 0.3); break;
    }
    painter.setPen(QPen(border, 1));
    painter.drawPath(card);
}

void InlineNotificationToggle::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The card, badge, checkmark and buttons read the palette while painting; only the labels
    // store their colours. The tints must match those in showState.
    if (event->type() == QEvent::PaletteChange) {
        // The labels' own palettes hold the tints; a new window palette recomputes them.
        tintToggleLabel(m_title, labelColors::primary(palette()));
        tintToggleLabel(m_status, m_permissionState == State::denied ? labelColors::orange(palette()) : labelColors::secondary(palette()));
    }
}

} // namespace glimmerdeck::ui
