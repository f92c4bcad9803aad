#include "app/AppDependencies.h"

#include "app/AppCommandCoordinator.h"
#include "app/MainWindowCoordinator.h"
#include "app/SearchFocusCoordinator.h"
#include "app/SharedServices.h"
#include "app/UpdateService.h"
#include "core/Clock.h"
#include "core/LaunchTiming.h"
#include "core/Settings.h"
#include "platform/hotkey/X11GlobalHotKeyBackend.h"
#include "platform/notifications/LiveNotificationPoster.h"

#include <QMainWindow>

namespace glimmerdeck::app {

AppDependencies::Environment AppDependencies::Environment::standard() {
    return {
        .settings = std::make_shared<Settings>(),
        .clock = Clock::system(),
        .sessionBus = QDBusConnection::sessionBus(),
        .launchTiming = LaunchTiming::shared(),
    };
}

AppDependencies& AppDependencies::shared() {
    // Never destroyed: services may still be in use by workers while the process leaves.
    static AppDependencies* const dependencies = new AppDependencies(Environment::standard());
    return *dependencies;
}

AppDependencies::AppDependencies(Environment environment)
    : m_settings(std::move(environment.settings)) {
    environment.launchTiming.mark(LaunchPhase::dependenciesBegin, std::nullopt);
    SharedServices::install({m_settings, environment.clock, environment.launchTiming});
    m_appCommandRouter = std::make_unique<AppCommandRouter>();
    m_navigationCoordinator = std::make_unique<AppNavigationCoordinator>(AppNavigationCoordinator::Dependencies{
        .appCommandRouter = m_appCommandRouter.get(),
        .isOnboardingCompleted = &AppDependencies::isOnboardingCompleted,
        .showMainWindow = [] { MainWindowCoordinator::shared().showMainWindow(); },
        .openSettingsAction = [] { return AppCommandCoordinator::shared().openSettingsAction; },
        // The Settings window is opened only through the action the main window installs.
        .showSettingsWindow = [] {},
    });
    m_globalHotKeyService = std::make_unique<GlobalHotKeyService>(
        m_settings, platform::makeX11GlobalHotKeyBackend(&GlobalHotKeyService::handleHotKeyEvent), [] {
            MainWindowCoordinator::shared().showMainWindow();
            SearchFocusCoordinator::shared().requestFocus();
        });
    m_notificationService = std::make_shared<NotificationService>(
        std::make_shared<platform::LiveNotificationPoster>(environment.sessionBus), environment.clock, [] {
            const QMainWindow* window = MainWindowCoordinator::shared().resolvedWindow();
            return window != nullptr && window->isActiveWindow();
        });
    m_updateService = &UpdateService::shared();
    environment.launchTiming.mark(LaunchPhase::dependenciesEnd, std::nullopt);
}

} // namespace glimmerdeck::app
