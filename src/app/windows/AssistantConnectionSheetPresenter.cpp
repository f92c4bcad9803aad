/*
 * Builds the connection sheet by handing it closures that read the server and the install services
 * afresh at each call, so the sheet keeps no copy of their state. Change signals only tell it when
 * to read again. The presenter holds the sheet through a QPointer, which turns null when the sheet
 * deletes itself on closing. The install panel is built by a static function, so that it can also
 * be made without a presenter.
 */
#include "app/windows/AssistantConnectionSheetPresenter.h"

#include <QMessageBox> // the server controls hold their confirmation

#include "assistant/ClaudeDesktopInstallService.h"
#include "assistant/CodexDesktopInstallService.h"
#include "assistant/ServerController.h"
#include "core/Settings.h"
#include "ui/assistants/ClaudeDesktopInstallPanelView.h"
#include "ui/assistants/ClaudeDesktopInstallStateView.h"
#include "ui/assistants/CodexDesktopInstallPanelView.h"
#include "ui/assistants/CodexDesktopInstallStateView.h"
#include "ui/assistants/MCPDebugControlsView.h"
#include "ui/assistants/MCPDebugInfoView.h"
#include "ui/assistants/MCPDebugView.h"

#include <QClipboard>
#include <QGuiApplication>

#include <stdexcept>

namespace glimmerdeck::app {
namespace {

using assistant::ClaudeDesktopInstallService;
using assistant::CodexDesktopInstallService;
using assistant::ServerController;

} // namespace

AssistantConnectionSheetPresenter::AssistantConnectionSheetPresenter(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {
    // The closures and connections made later use these three pointers without a check of their
    // own, so a null is refused here. The settings may be null: the panel's switch tests for them.
    if (!m_dependencies.server || !m_dependencies.claude || !m_dependencies.codex)
        throw std::invalid_argument("The connection sheet needs the server and both install services");
}

// Some of the sheet's closures capture this presenter, so the sheet must go first, while the
// members still exist. If it has closed already, the pointer is null and the delete does nothing.
AssistantConnectionSheetPresenter::~AssistantConnectionSheetPresenter() { delete m_sheet.data(); }

void AssistantConnectionSheetPresenter::present(ui::MCPProvider provider, QWidget* window) {
    // The old sheet is deleted at once, and its signal connections go with it, so two sheets never
    // follow the services together.
    delete m_sheet.data();
    ServerController* server = m_dependencies.server;
    ClaudeDesktopInstallService* claude = m_dependencies.claude;
    CodexDesktopInstallService* codex = m_dependencies.codex;

    ui::MCPDebugView::Dependencies sheet;
    sheet.clock = m_dependencies.clock;
    sheet.conditions = [server, claude, codex, provider] {
        const bool isClaude = provider == ui::MCPProvider::claude;
        // Being configured takes both the kind and a matching binary path: a client of kind
        // configured whose path does not match counts as not configured.
        const bool configured = isClaude ? claude->state().kind == assistant::ClaudeDesktopInstallState::Kind::configured &&
                                               claude->state().binaryPathMatches
                                         : codex->state().kind == assistant::CodexDesktopInstallState::Kind::configured &&
                                               codex->state().binaryPathMatches;
        return ui::MCPDebugView::Conditions{
            .connected = isClaude ? server->isClaudeDesktopConnected() : server->isCodexConnected(),
            .configured = configured,
            .running = server->status() == ServerController::Status::running,
            .hasConnections = !server->rawConnectedClients().isEmpty(),
        };
    };
    // The sheet's own Enable leaves the stored setting alone: it starts the running server only.
    sheet.enableConnections = [server]() -> QCoro::Task<> {
        // The captured pointer lives in the closure, not in the coroutine's frame, so it is read
        // before the first suspension. The task is a local and survives in the frame.
        auto starting = server->startServer();
        co_await std::move(starting);
    };
    // Disconnecting stops the whole server, so it is not limited to the client this sheet is for.
    sheet.disconnectAll = [server]() -> QCoro::Task<> {
        auto stopping = server->stopServer();
        co_await std::move(stopping);
    };
    sheet.debugStatusReport = [server]() -> QCoro::Task<QString> { co_return server->debugStatusReport(); };
    sheet.makeInstallStateView = [this, provider] { return makeInstallStateView(provider); };
    // The dependencies are read from the presenter when the panel is made, not copied into the
    // closure; this relies on the sheet never outliving the presenter.
    sheet.makeInstallPanel = [this, provider](bool showCopyButton) {
        return makeInstallPanel(m_dependencies, provider, showCopyButton);
    };
    sheet.makeServerControls = [this] { return makeServerControls(); };
    sheet.makeToolList = [tools = m_dependencies.tools] { return new ui::MCPDebugToolsView(tools); };
    sheet.makeDebugInfo = [this](const QString& debugInfo) {
        auto* view = new ui::MCPDebugInfoView(
            {.clipboard = QGuiApplication::clipboard(), .clock = m_dependencies.clock, .pulse = m_dependencies.pulse});
        view->setDebugInfo(debugInfo);
        return view;
    };
    sheet.updateDebugInfo = [](QWidget* view, const QString& debugInfo) {
        // The cast is unchecked: the widget passed in must be one that makeDebugInfo above
        // returned.
        static_cast<ui::MCPDebugInfoView*>(view)->setDebugInfo(debugInfo);
    };

    auto* shown = new ui::MCPDebugView(provider, std::move(sheet), window);
    // Closing deletes the sheet, after which sheet() returns null and the next present() has
    // nothing to replace.
    shown->setAttribute(Qt::WA_DeleteOnClose);
    const auto refresh = [shown] { shown->refresh(); };
    // These signals cover what the conditions are read from: server status, connected clients and
    // install state. The sheet is the context object, so the connections end with it and the
    // lambda never sees a dead pointer.
    connect(server, &ServerController::statusChanged, shown, refresh);
    connect(server, &ServerController::rawConnectedClientsChanged, shown, refresh);
    connect(claude, &ClaudeDesktopInstallService::stateChanged, shown, refresh);
    connect(codex, &CodexDesktopInstallService::stateChanged, shown, refresh);
    // Recorded before opening, so sheet() already returns it to whatever runs during open().
    m_sheet = shown;
    shown->open();
}

QWidget* AssistantConnectionSheetPresenter::makeInstallStateView(ui::MCPProvider provider) {
    using Context = ui::ClientInstallStateView::Context;
    if (provider == ui::MCPProvider::claude) {
        auto* view = new ui::ClaudeDesktopInstallStateView(Context::settings, true);
        // The signal reports later changes only, so the present state is set by hand first; the
        // same holds for the Codex view below.
        view->setState(m_dependencies.claude->state());
        connect(m_dependencies.claude, &ClaudeDesktopInstallService::stateChanged, view,
                [view](const assistant::ClaudeDesktopInstallState& state) { view->setState(state); });
        return view;
    }
    auto* view = new ui::CodexDesktopInstallStateView(Context::settings, true);
    view->setState(m_dependencies.codex->state());
    connect(m_dependencies.codex, &CodexDesktopInstallService::stateChanged, view,
            [view](const assistant::CodexDesktopInstallState& state) { view->setState(state); });
    return view;
}

// The closures copy the pointers they need and never hold the reference to the dependencies, which
// may therefore be gone once this returns. The server and the chosen client's service must not be
// null. The panel is made without a parent, so the caller has to place or delete it.
QWidget* AssistantConnectionSheetPresenter::makeInstallPanel(const Dependencies& dependencies, ui::MCPProvider provider,
                                                             bool showCopyButton) {
    ServerController* server = dependencies.server;
    ui::ClientInstallPanelView::Dependencies panel;
    // Installing switches the server on for good: the setting first, then the start's real result.
    panel.switchServerOn = [server, settings = dependencies.settings]() -> QCoro::Task<> {
        // Without settings only the server is started. With them, the value stays true even if the
        // start then fails.
        if (settings) settings->setBool(QStringLiteral("assistantServerEnabled"), true);
        auto starting = server->startServer();
        co_await std::move(starting);
    };
    panel.clipboard = QGuiApplication::clipboard();
    panel.clock = dependencies.clock;
    panel.pulse = dependencies.pulse;
    const ui::ClientInstallPanelView::Options options{
        .layout = ui::ClientInstallPanelView::Layout::stacked, .showCopyButton = showCopyButton, .compactButtons = true};
    if (provider == ui::MCPProvider::claude) {
        ClaudeDesktopInstallService* claude = dependencies.claude;
        panel.install = [claude]() -> QCoro::Task<> { co_await claude->install(); };
        panel.refreshState = [claude]() -> QCoro::Task<> { co_await claude->refreshState(); };
        // What gets copied differs by client: the expected server command here, the install
        // command for Codex. Both are asked for at the time of copying.
        panel.copiedCommand = [claude] { return claude->expectedServerCommand(); };
        auto* view = new ui::ClaudeDesktopInstallPanelView(
            std::move(panel), {.workspaceActions = dependencies.workspace, .downloadURL = [claude] { return claude->claudeDownloadURL(); }},
            options);
        // The panel shows two independent things, the install state from the client's service and
        // the connection from the server. Each is set once here and then followed through its own
        // signal.
        view->setState(claude->state());
        view->setConnected(server->isClaudeDesktopConnected());
        connect(claude, &ClaudeDesktopInstallService::stateChanged, view,
                [view](const assistant::ClaudeDesktopInstallState& state) { view->setState(state); });
        connect(server, &ServerController::rawConnectedClientsChanged, view,
                [view, server] { view->setConnected(server->isClaudeDesktopConnected()); });
        return view;
    }
    CodexDesktopInstallService* codex = dependencies.codex;
    panel.install = [codex]() -> QCoro::Task<> { co_await codex->install(); };
    panel.refreshState = [codex]() -> QCoro::Task<> { co_await codex->refreshState(); };
    panel.copiedCommand = [codex] { return codex->installCommand(); };
    // Unlike the Claude panel, this one takes no workspace actions and no download address.
    auto* view = new ui::CodexDesktopInstallPanelView(std::move(panel), options);
    view->setState(codex->state());
    view->setConnected(server->isCodexConnected());
    connect(codex, &CodexDesktopInstallService::stateChanged, view,
            [view](const assistant::CodexDesktopInstallState& state) { view->setState(state); });
    connect(server, &ServerController::rawConnectedClientsChanged, view,
            [view, server] { view->setConnected(server->isCodexConnected()); });
    return view;
}

// The controls get functions instead of values, so each read gives the server's current state.
// Start and stop act on the server alone; the stored setting is not written here.
QWidget* AssistantConnectionSheetPresenter::makeServerControls() {
    ServerController* server = m_dependencies.server;
    return new ui::MCPDebugControlsView({
        .status = [server] { return server->status(); },
        .rawConnectedClients = [server] { return server->rawConnectedClients(); },
        .connectedClientLabels = [server] { return server->connectedClientLabels(); },
        .observeChanges =
            [server](QObject* context, std::function<void()> changed) {
                // Both connections hold their own copy of the callback and end when the given
                // context is destroyed, so the caller must pass an object that lives no longer
                // than what the callback touches.
                connect(server, &ServerController::statusChanged, context, changed);
                connect(server, &ServerController::rawConnectedClientsChanged, context, changed);
            },
        .stop = [server]() -> QCoro::Task<> { co_await server->stopServer(); },
        .start = [server]() -> QCoro::Task<> { co_await server->startServer(); },
        .clock = m_dependencies.clock,
    });
}

} // namespace glimmerdeck::app
