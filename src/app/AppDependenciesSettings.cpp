/*
 * Remembers the pulse and opens the settings window on request. The presenter is built by the
 * first request that finds a pulse, then kept in a member, so later requests show the same one
 * with the services it was first given. A request made before a pulse is stored does nothing.
 */
#include "app/AppDependencies.h"

#include "app/shell/AppShell.h"
#include "app/windows/LiveWorkspaceActions.h"
#include "app/windows/SettingsWindowPresenter.h"
#include "logging/FileUtils.h"
#include "logging/SupportActions.h"

#include <QApplication>

namespace glimmerdeck::app {

void AppDependencies::installSettingsWindow(ui::ScreenshotPlaceholderPulse* pulse) { m_settingsPulse = pulse; }

void AppDependencies::showSettingsWindow() {
    if (!m_settingsPulse) return;
    if (!m_settingsWindow) {
        // The Claude and Codex services are made on demand, so this has to run before their raw
        // pointers are taken below; otherwise the presenter would be handed null for both.
        ensureAssistantInstallServices();
        m_settingsWindow = std::make_unique<SettingsWindowPresenter>(SettingsWindowPresenter::Dependencies{
            .hotKeys = m_globalHotKeyService.get(),
            .updates = m_updateService,
            .startCompleteReset = [shell = m_appShell.get()] { shell->startCompleteReset(); },
            .assistants = {.server = m_serverController.get(),
                           .claude = m_claudeInstallService.get(),
                           .codex = m_codexInstallService.get(),
                           .settings = m_settings,
                           .workspace = LiveWorkspaceActions::make(),
                           .tools = {},
                           .clock = m_clock,
                           .pulse = *m_settingsPulse},
            .supportActions = SupportActions::live(),
            .logsDirectory = [] { return FileUtils::shared().logsDirectory(); },
            .confirmations = nullptr,
            .beep = &QApplication::beep,
        });
    }
    m_settingsWindow->show();
}

} // namespace glimmerdeck::app
