/*
 * Shows the assistant clients found on this computer and connects them on request. Showing the
 * step starts two separate tasks: a lookup that decides which rows exist, and a refresh of the
 * install services that decides what the rows say. Service signals and the two installing flags
 * lead to updateRows(), which presents the rows again without rebuilding them. A connection starts
 * the server first and installs into the client only if the server runs. Tasks can outlast the
 * view, so they hold guarded pointers and check them after waiting.
 */
#include "ui/onboarding/AssistantsStepView.h"

#include "assistant/CodexDesktopInstallService.h"
#include "assistant/CommandLocator.h"
#include "assistant/ServerController.h"
#include "core/Settings.h"
#include "core/TaskHandle.h"
#include "ui/assistants/InstallActionButton.h"
#include "ui/onboarding/OnboardingList.h"
#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SystemSymbol.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <stdexcept>

namespace glimmerdeck::ui {
namespace {

using assistant::ClaudeDesktopInstallService;
using assistant::CodexDesktopInstallService;
using assistant::ServerController;
using RowStatus = AssistantsStepView::RowStatus;

// The label gets its own text colour and no longer follows the theme for it, so callers must tint
// again after a palette change.
void tintAssistantsLabel(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QColor assistantRowColor(RowStatus status, const QPalette& palette) {
    switch (status) {
    case RowStatus::notConnected: return labelColors::secondary(palette);
    case RowStatus::needsUpdate: return labelColors::orange(palette);
    case RowStatus::connected: return labelColors::green(palette);
    }
    return labelColors::secondary(palette);
}

// Plain strings: the status words are not looked up.
QString assistantRowStatusText(RowStatus status) {
    switch (status) {
    case RowStatus::notConnected: return QStringLiteral("Not connected");
    case RowStatus::needsUpdate: return QStringLiteral("Needs updating");
    case RowStatus::connected: return QStringLiteral("Connected");
    }
    return {};
}

// The client's symbol on a rounded square of the separator colour; decoration only.
class ClientIcon final : public QWidget {
public:
    ClientIcon(SystemSymbol symbol, QWidget* parent) : QWidget(parent), m_symbol(symbol) {
        setFixedSize(32, 32);
        // Clicks fall through to the row beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = labelColors::separator(palette());
        // Scales the separator's own transparency instead of replacing it: an alpha of 0.5 is
        // painted as 0.2.
        fill.setAlphaF(fill.alphaF() * 0.4F);
        QPainterPath square;
        square.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(square, fill);
        // The symbol follows the font scale while the square stays at 32. A pixel size of 18
        // leaves (32 - 18) / 2 = 7 on each side.
        const double side = QFontInfo(scaledFont(font(), 14)).pixelSize();
        paintSystemSymbol(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_symbol,
                          labelColors::secondary(palette()));
    }

private:
    SystemSymbol m_symbol;
};

// The status's dot, in the status's colour.
class StatusDot final : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
    void setColor(const QColor& color) {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    // Given by the row's first present(), which runs in the row's constructor and so before any
    // painting.
    QColor m_color;
};

// "Done" after a checkmark, in green: a connected client's trailing mark.
class DoneMark final : public QWidget {
public:
    explicit DoneMark(QWidget* parent) : QWidget(parent), m_text(AssistantsStepView::tr("Done")) {
        setObjectName(QStringLiteral("done"));
        setAccessibleName(m_text);
        setFont(scaledFont(font(), 13, QFont::Medium));
        const QFontMetrics metrics(font());
        // A square as high as the text line for the checkmark, a gap of 4, then the word. With a
        // line height of 16 and a word 30 wide the mark is 50 by 16; paintEvent() starts the word
        // at 20 and has exactly 30 left. Change the gap in both places.
        setFixedSize(metrics.height() + 4 + metrics.horizontalAdvance(m_text), metrics.height());
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Read at paint time, so a palette change needs no extra handling here.
        const QColor green = labelColors::green(palette());
        const int side = height();
        paintSystemSymbol(painter, QRectF(0, 0, side, side).adjusted(2, 2, -2, -2), SystemSymbol::checkmark, green);
        painter.setPen(green);
        painter.drawText(QRect(side + 4, 0, width() - side - 4, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_text;
};

// One client's row: icon, name and status, and the trailing control the status and the connection
// call for. Assistive technology reads it as one element that holds its button.
class AssistantRowView final : public QWidget {
public:
    AssistantRowView(const QString& title, SystemSymbol symbol, std::function<void()> onConnect,
                     ScreenshotPlaceholderPulse* pulse, QWidget* parent)
        : QWidget(parent), m_title(title) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(20, 12, 20, 12);
        row->setSpacing(12);
        row->addWidget(new ClientIcon(symbol, this), 0, Qt::AlignVCenter);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_titleLabel = new QLabel(title, this);
        m_titleLabel->setFont(scaledFont(font(), 14, QFont::Medium));
        texts->addWidget(m_titleLabel);
        auto* statusLine = new QHBoxLayout;
        statusLine->setSpacing(4);
        m_dot = new StatusDot(this);
        m_status = new QLabel(this);
        m_status->setObjectName(QStringLiteral("status"));
        m_status->setFont(scaledFont(font(), 12));
        statusLine->addWidget(m_dot, 0, Qt::AlignVCenter);
        statusLine->addWidget(m_status, 0, Qt::AlignVCenter);
        statusLine->addStretch(1);
        texts->addLayout(statusLine);
        row->addLayout(texts);
        row->addStretch(1);

        m_done = new DoneMark(this);
        m_spinner = new ActivitySpinner(this);
        m_spinner->setObjectName(QStringLiteral("connecting"));
        m_spinner->setPulse(pulse);
        m_button = new InstallActionButton(AssistantsStepView::tr("Connect"), QString(), ControlButton::ButtonStyle::primary,
                                           true, this);
        m_button->setObjectName(QStringLiteral("connect"));
        QObject::connect(m_button, &InstallActionButton::clicked, this, std::move(onConnect));
        // The three controls share the row's trailing place. present() shows exactly one of them,
        // and a hidden widget takes no room in the layout.
        for (QWidget* control : {static_cast<QWidget*>(m_done), static_cast<QWidget*>(m_spinner),
                                 static_cast<QWidget*>(m_button)})
            row->addWidget(control, 0, Qt::AlignVCenter);
        // Hides the controls that do not apply before the row is first shown; updateRows() then
        // puts in the real status.
        present(RowStatus::notConnected, false);
    }

    // Connected wins over a running installation and shows "Done"; otherwise the spinner shows
    // while installing and the button when idle. A client that needs an update therefore reads
    // "Needs updating" beside the spinner during its update.
    void present(RowStatus status, bool installing) {
        m_shownStatus = status;
        m_status->setText(assistantRowStatusText(status));
        m_done->setVisible(status == RowStatus::connected);
        m_spinner->setVisible(status != RowStatus::connected && installing);
        m_button->setVisible(status != RowStatus::connected && !installing);
        const QString action = status == RowStatus::needsUpdate ? AssistantsStepView::tr("Update") : AssistantsStepView::tr("Connect");
        m_button->setTitle(action);
        // Names the client as well, as in "Update Codex", because two rows can carry buttons with
        // the same title.
        m_button->setAccessibleLabel(AssistantsStepView::tr("%1 %2").arg(action, m_title));
        setAccessibleName(m_title + QStringLiteral(", ") + assistantRowStatusText(status));
        applyColors();
    }

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // applyColors() changes the palettes of child labels, not of the row, so it does not bring
        // this event back to the row.
        if (event->type() == QEvent::PaletteChange) applyColors();
    }

private:
    void applyColors() {
        const QColor color = assistantRowColor(m_shownStatus, palette());
        m_dot->setColor(color);
        tintAssistantsLabel(m_status, color);
        tintAssistantsLabel(m_titleLabel, labelColors::primary(palette()));
    }

    QString m_title;
    // Kept so that a palette change can recolour the row without asking the install service.
    RowStatus m_shownStatus = RowStatus::notConnected;
    QLabel* m_titleLabel = nullptr;
    StatusDot* m_dot = nullptr;
    QLabel* m_status = nullptr;
    DoneMark* m_done = nullptr;
    ActivitySpinner* m_spinner = nullptr;
    InstallActionButton* m_button = nullptr;
};

QString serverStartFailure(const QString& client) {
    return AssistantsStepView::tr("Glimmerdeck's assistant server couldn't start, so %1 wasn't connected. Try again.")
        .arg(client);
}

} // namespace

// The path comparison counts only for a configured client. Each other kind, including a client
// that is not installed, reads as not connected; a configured client with a different binary path
// needs an update. The Codex overload follows the same rule.
AssistantsStepView::RowStatus AssistantsStepView::rowStatus(const ClaudeDesktopInstallState& state) {
    if (state.kind != ClaudeDesktopInstallState::Kind::configured) return RowStatus::notConnected;
    return state.binaryPathMatches ? RowStatus::connected : RowStatus::needsUpdate;
}

AssistantsStepView::RowStatus AssistantsStepView::rowStatus(const CodexDesktopInstallState& state) {
    if (state.kind != CodexDesktopInstallState::Kind::configured) return RowStatus::notConnected;
    return state.binaryPathMatches ? RowStatus::connected : RowStatus::needsUpdate;
}

AssistantsStepView::AssistantsStepView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)), m_list(new OnboardingList(this)) {
    // The services and the server are used without null checks further on, so a missing one stops
    // construction here. The list created above is a child of this widget and is deleted with it.
    if (!m_dependencies.claude || !m_dependencies.codex || !m_dependencies.server)
        throw std::invalid_argument("The assistants step needs both install services and the server");
    if (!m_dependencies.clock) m_dependencies.clock = Clock::system();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    // Centred both ways; across, the card grows to its width limit and the rest is split around it.
    stack->addStretch(1);
    auto* across = new QHBoxLayout;
    across->addStretch(1);
    across->addWidget(m_list, 1000);
    across->addStretch(1);
    stack->addLayout(across);
    // Stays hidden until the lookup finds a client; rebuildRows() shows it.
    m_list->hide();
    m_note = new QLabel(tr("Only apps installed on this computer are listed. Set up others later in Settings › Assistants."),
                            this);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setFont(scaledFont(font(), 12));
    m_note->setAlignment(Qt::AlignHCenter);
    m_note->setWordWrap(true);
    stack->addWidget(m_note);
    m_failure = new QLabel(this);
    m_failure->setObjectName(QStringLiteral("failure"));
    m_failure->setFont(scaledFont(font(), 12));
    m_failure->setAlignment(Qt::AlignHCenter);
    m_failure->setWordWrap(true);
    m_failure->hide();
    // applyColors() needs both labels, so it cannot run before this point.
    applyColors();
    stack->addWidget(m_failure);
    stack->addStretch(1);

    // Only the status of existing rows follows these signals; which rows exist is decided by the
    // lookup alone.
    connect(m_dependencies.claude, &ClaudeDesktopInstallService::stateChanged, this, &AssistantsStepView::updateRows);
    connect(m_dependencies.codex, &CodexDesktopInstallService::stateChanged, this, &AssistantsStepView::updateRows);
}

AssistantsStepView::~AssistantsStepView() {
    // Only the refresh is stopped. Lookup and connection tasks are not kept, and they find out
    // through their guarded pointer that the view is gone.
    if (m_refreshTask) m_refreshTask->cancel();
}

void AssistantsStepView::applyColors() {
    tintAssistantsLabel(m_note, labelColors::secondary(palette()));
    tintAssistantsLabel(m_failure, labelColors::orange(palette()));
}

void AssistantsStepView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColors();
}

void AssistantsStepView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    lookUpClients();
    if (m_refreshTask) m_refreshTask->cancel();
    // The services are refreshed one after the other. Either may be destroyed during a wait, hence
    // the guarded pointers, and a cancel during the first refresh keeps the second from starting.
    m_refreshTask = TaskHandle::start([claude = QPointer(m_dependencies.claude),
                                       codex = QPointer(m_dependencies.codex)](CancellationToken token) -> QCoro::Task<> {
        if (claude) {
            auto refreshing = claude->refreshState();
            co_await std::move(refreshing);
        }
        if (token.isCancelled() || !codex) co_return;
        auto refreshing = codex->refreshState();
        co_await std::move(refreshing);
    });
}

void AssistantsStepView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_refreshTask) m_refreshTask->cancel();
    // Hiding does not touch the lookup number, so a lookup that ends while the step is hidden
    // still sets the rows.
    m_refreshTask.reset();
}

void AssistantsStepView::lookUpClients() {
    // Numbers the lookups so that only the latest one counts. If the step is shown, hidden and
    // shown again, the runs get 1 and 2; when run 1 ends late, 1 no longer equals 2 and its answer
    // is dropped.
    const std::uint64_t generation = ++m_lookupGeneration;
    // Captures copies of what it needs instead of the view, which may be destroyed while the
    // lookup waits.
    TaskHandle::start([isClaudeDesktopInstalled = m_dependencies.isClaudeDesktopInstalled, clock = m_dependencies.clock,
                       environment = m_dependencies.environment, generation,
                       self = QPointer<AssistantsStepView>(this)](CancellationToken) -> QCoro::Task<> {
        // The Claude Desktop check on the pool under the same time limit as a command lookup; an
        // empty text stands for "found".
        auto claudeAnswer = assistant::CommandLocator::answerWithin(
            [isClaudeDesktopInstalled]() -> std::optional<QString> {
                // Without a check function Claude Desktop counts as not installed.
                if (isClaudeDesktopInstalled && isClaudeDesktopInstalled()) return QString();
                return std::nullopt;
            },
            clock, assistant::CommandLocator::lookupTimeout);
        const bool claude = (co_await std::move(claudeAnswer)).has_value();
        auto codexAnswer = CodexDesktopInstallService::isCodexInstalledOffMainThread(clock, environment);
        const bool codex = co_await std::move(codexAnswer);
        // Tested after the last wait, because the view and the number can both change while the
        // task is suspended. The view comes first, as the number is read through it.
        if (!self || self->m_lookupGeneration != generation) co_return;
        self->setPresence(claude, codex);
    });
}

void AssistantsStepView::setPresence(bool claude, bool codex) {
    const std::pair presence{claude, codex};
    // The same answer on a later showing keeps the existing rows. An empty m_presence equals no
    // answer, so a first result of "neither" still rebuilds and emits the signal.
    if (m_presence == presence) return;
    m_presence = presence;
    rebuildRows();
    // Emitted last, so a receiver finds the new rows already filled in.
    Q_EMIT rowsChanged();
}

void AssistantsStepView::rebuildRows() {
    // The card lays out its dividers as rows are added: a new set of rows starts from an empty card.
    m_list->clearRows();
    // updateRows() tests these pointers, so they must not keep naming rows the list has dropped.
    m_claudeRow = nullptr;
    m_codexRow = nullptr;
    if (m_presence && m_presence->first) {
        m_claudeRow = new AssistantRowView(QStringLiteral("Claude Desktop"), SystemSymbol::desktopComputer,
                                           [this] { connectClaudeDesktop(); }, m_dependencies.pulse, m_list);
        m_claudeRow->setObjectName(QStringLiteral("claudeDesktopRow"));
        m_list->addRow(m_claudeRow);
    }
    if (m_presence && m_presence->second) {
        m_codexRow = new AssistantRowView(QStringLiteral("Codex"), SystemSymbol::chevronLeftForwardslashChevronRight,
                                          [this] { connectCodex(); }, m_dependencies.pulse, m_list);
        m_codexRow->setObjectName(QStringLiteral("codexRow"));
        m_list->addRow(m_codexRow);
    }
    m_list->setVisible(m_list->rowCount() > 0);
    // New rows start as "Not connected". The installing flags live in the view, so a row rebuilt
    // during a connection gets its spinner back here.
    updateRows();
}

void AssistantsStepView::updateRows() {
    // The row type is local to this source file, so the member holds a more general pointer. The
    // cast is valid because rebuildRows() stores only AssistantRowView objects there.
    if (m_claudeRow)
        static_cast<AssistantRowView*>(m_claudeRow)->present(rowStatus(m_dependencies.claude->state()), m_installingClaude);
    if (m_codexRow)
        static_cast<AssistantRowView*>(m_codexRow)->present(rowStatus(m_dependencies.codex->state()), m_installingCodex);
}

void AssistantsStepView::setInstalling(Client client, bool installing) {
    // One flag per client, so both can be connecting at the same time and each row shows its own
    // progress.
    bool& flag = client == Client::claude ? m_installingClaude : m_installingCodex;
    if (flag == installing) return;
    flag = installing;
    updateRows();
}

void AssistantsStepView::connectClaudeDesktop() {
    // The lookup and the install service judge separately, so a row can exist while the service
    // reports Claude as not installed. The click then opens the download page and neither starts
    // the server nor touches its setting.
    if (m_dependencies.claude->state().kind == ClaudeDesktopInstallState::Kind::claudeNotInstalled) {
        if (m_dependencies.workspaceActions.open)
            (void)m_dependencies.workspaceActions.open(m_dependencies.claude->claudeDownloadURL());
        return;
    }
    runConnection(Client::claude);
}

void AssistantsStepView::connectCodex() { runConnection(Client::codex); }

void AssistantsStepView::runConnection(Client client) {
    // The button is gone while a connection runs; a second call changes nothing.
    if (client == Client::claude ? m_installingClaude : m_installingCodex) return;
    // Both clients share one failure label, so starting either connection also removes the other's
    // message.
    showFailure(std::nullopt);
    setInstalling(client, true);
    // Held by the task, not the view: leaving the step does not stop a connection.
    TaskHandle::start([client, settings = m_dependencies.userDefaults, server = QPointer(m_dependencies.server),
                       claude = QPointer(m_dependencies.claude), codex = QPointer(m_dependencies.codex),
                       self = QPointer<AssistantsStepView>(this)](CancellationToken) -> QCoro::Task<> {
        // Written before the start and not taken back here if the start fails, so the server stays
        // enabled in the settings.
        if (settings) settings->setBool(QStringLiteral("assistantServerEnabled"), true);
        // Stays false when the server object is already gone, which is then reported like a failed
        // start.
        bool running = false;
        if (server) {
            // Waits for the server's pending configuration, then records what the start really gave.
            auto starting = server->startServer();
            co_await std::move(starting);
            // Tested again because the server may have been destroyed during the wait.
            running = server && server->status() == ServerController::Status::running;
        }
        // Nothing is installed unless the server runs. A service destroyed meanwhile is passed
        // over without a message.
        if (running && client == Client::claude && claude) {
            auto installing = claude->install();
            co_await std::move(installing);
        } else if (running && client == Client::codex && codex) {
            auto installing = codex->install();
            co_await std::move(installing);
        }
        // From here on only the view is updated; the work above is done whether or not it still
        // exists.
        if (!self) co_return;
        // Cleared after success and failure alike; a flag left set would keep the spinner and make
        // runConnection() refuse further clicks.
        self->setInstalling(client, false);
        // Only a server that is not running gets a message; what the install achieved shows in the
        // row's status.
        if (!running)
            self->showFailure(serverStartFailure(client == Client::claude ? QStringLiteral("Claude Desktop")
                                                                          : QStringLiteral("Codex")));
    });
}

void AssistantsStepView::showFailure(const std::optional<QString>& failure) {
    m_failure->setText(failure.value_or(QString()));
    // No value both empties and hides the label, so it takes no space under the note.
    m_failure->setVisible(failure.has_value());
}

} // namespace glimmerdeck::ui
