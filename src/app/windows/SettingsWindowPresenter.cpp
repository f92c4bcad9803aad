/*
 * Checks the required services at construction, builds the window at the first show and wires it
 * both ways: the view's callbacks call the services, and the services' change signals write back
 * into the view. The callbacks hold the services as raw pointers, so the services must outlive the
 * window. The window is held weakly; if it is destroyed elsewhere, the next show builds a new one.
 */
#include "app/windows/SettingsWindowPresenter.h"

#include "app/desktop/GlobalHotKeyService.h"
#include "app/desktop/UpdateService.h"
#include "assistant/ClaudeDesktopInstallService.h"

#include <stdexcept>

namespace glimmerdeck::app {

SettingsWindowPresenter::SettingsWindowPresenter(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)) {
    // Rejects a null pointer here, so the wiring below can use these five without checks. The
    // other dependencies are passed on as given.
    if (!m_dependencies.hotKeys || !m_dependencies.updates || !m_dependencies.assistants.server ||
        !m_dependencies.assistants.claude || !m_dependencies.assistants.codex)
        throw std::invalid_argument("The Settings window needs the hot-key, update and assistant services");
}

// Covers both cases: data() is null when the window was never made or is already gone, and
// deleting null does nothing.
SettingsWindowPresenter::~SettingsWindowPresenter() { delete m_window.data(); }

void SettingsWindowPresenter::show() {
    if (!m_window) m_window = makeWindow();
    m_window->present();
}

ui::SettingsView::HotKeyActions SettingsWindowPresenter::hotKeyActions(GlobalHotKeyService* hotKeys) {
    using Mode = GlobalHotKeyService::ShortcutMode;
    return {
        .isRecordingMode =
            [hotKeys] {
                // The lifecycle is a variant whose alternatives all carry a mode, so one generic
                // visitor reads it in whichever state the service is.
                return std::visit([](const auto& state) { return state.mode; }, hotKeys->lifecycle()) == Mode::recording;
            },
        .setRecordingMode = [hotKeys](bool recording) { hotKeys->setShortcutMode(recording ? Mode::recording : Mode::listening); },
        .suspendRegistration = [hotKeys] { hotKeys->unregisterCurrentShortcut(); },
        .resumeRegistration = [hotKeys] { hotKeys->registerCurrentShortcut(); },
        .replaceShortcut = [hotKeys](const platform::GlobalHotKey& shortcut) { return hotKeys->replaceShortcut(shortcut); },
    };
}

void SettingsWindowPresenter::followHotKeys(ui::SettingsView* view, GlobalHotKeyService* hotKeys) {
    const auto showShortcut = [view, hotKeys] { view->setShortcut(hotKeys->shortcut()); };
    const auto showFailure = [view, hotKeys] { view->setShortcutFailure(hotKeys->errorMessage()); };
    // The view is the context object of both connections, so they end with it and the lambdas do
    // not run on a destroyed view.
    connect(hotKeys, &GlobalHotKeyService::shortcutChanged, view, showShortcut);
    connect(hotKeys, &GlobalHotKeyService::lifecycleChanged, view, showFailure);
    // The signals report changes only, so the values that already hold are read once here.
    showShortcut();
    showFailure();
}

ui::SettingsWindow* SettingsWindowPresenter::makeWindow() {
    GlobalHotKeyService* hotKeys = m_dependencies.hotKeys;
    UpdateService* updates = m_dependencies.updates;
    assistant::ClaudeDesktopInstallService* claude = m_dependencies.assistants.claude;
    // A copy, which the two panel factories copy again, so they do not reach back into this
    // presenter.
    const AssistantConnectionSheetPresenter::Dependencies assistants = m_dependencies.assistants;

    ui::SettingsView::Dependencies view;
    view.hotKey = hotKeyActions(hotKeys);
    view.setAutomaticallyChecksForUpdates = [updates](bool on) { updates->setAutomaticallyChecksForUpdates(on); };
    view.checkForUpdates = [updates] { updates->checkForUpdates(); };
    view.startCompleteReset = m_dependencies.startCompleteReset;
    // The captured pointer is read before the coroutine first suspends. Code added after the
    // co_await must not read a capture unless the callable is sure to be alive still.
    view.refreshClaudeState = [claude]() -> QCoro::Task<> { co_await claude->refreshState(); };
    view.makeClaudePanel = [assistants] {
        return AssistantConnectionSheetPresenter::makeInstallPanel(assistants, ui::MCPProvider::claude, true);
    };
    view.makeCodexPanel = [assistants] {
        return AssistantConnectionSheetPresenter::makeInstallPanel(assistants, ui::MCPProvider::codex, true);
    };
    view.supportActions = m_dependencies.supportActions;
    view.logsDirectory = m_dependencies.logsDirectory;
    view.confirmations = m_dependencies.confirmations;
    view.pulse = assistants.pulse;
    view.beep = m_dependencies.beep;

    // The dependencies are moved into the window, so `view` must not be used below this line;
    // `settings` points at the view inside the window.
    auto* window = new ui::SettingsWindow(std::move(view));
    ui::SettingsView* settings = &window->view();
    followHotKeys(settings, hotKeys);
    const auto showAutomaticChecks = [settings, updates] {
        settings->setAutomaticallyChecksForUpdates(updates->automaticallyChecksForUpdates());
    };
    const auto showCanCheck = [settings, updates] { settings->setCanCheckForUpdates(updates->canCheckForUpdates()); };
    connect(updates, &UpdateService::automaticallyChecksForUpdatesChanged, settings, showAutomaticChecks);
    connect(updates, &UpdateService::canCheckForUpdatesChanged, settings, showCanCheck);
    // Read once per window, unlike the two values below, which also follow their signals.
    settings->setUpdatesUnavailable(updates->unavailableReason());
    showAutomaticChecks();
    showCanCheck();
    return window;
}

} // namespace glimmerdeck::app
