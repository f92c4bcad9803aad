#pragma once

#include "app/AppCommandRouter.h"
#include "app/AppNavigationCoordinator.h"
#include "app/GlobalHotKeyService.h"
#include "app/NotificationService.h"

#include <QDBusConnection>

#include <memory>

namespace glimmerdeck {
class Clock;
class LaunchTiming;
class Settings;
} // namespace glimmerdeck

namespace glimmerdeck::app {

class UpdateService;

// The app's long-lived services, made once and wired together in a fixed order, on the main thread,
// at the first read of shared(). Nothing here is ever released: each service lives until the process
// exits, so workers that still run while the app leaves never meet a destroyed service.
class AppDependencies {
public:
    // What the graph is built over: the standard defaults, the clock of the services that keep time,
    // the bus desktop notifications go over, and the launch profiler.
    struct Environment {
        std::shared_ptr<Settings> settings;
        std::shared_ptr<Clock> clock;
        QDBusConnection sessionBus;
        LaunchTiming& launchTiming;

        // The app's own: its settings domain, the system clock, the session bus, the shared profiler.
        static Environment standard();
    };

    static AppDependencies& shared();

    explicit AppDependencies(Environment environment);
    AppDependencies(const AppDependencies&) = delete;
    AppDependencies& operator=(const AppDependencies&) = delete;

    const std::shared_ptr<Settings>& settings() const { return m_settings; }
    AppCommandRouter& appCommandRouter() { return *m_appCommandRouter; }
    AppNavigationCoordinator& navigationCoordinator() { return *m_navigationCoordinator; }
    GlobalHotKeyService& globalHotKeyService() { return *m_globalHotKeyService; }
    NotificationService& notificationService() { return *m_notificationService; }
    UpdateService& updateService() { return *m_updateService; }

    // Until first-run set-up exists, every home counts as set up, with its default sources.
    static bool isOnboardingCompleted() { return true; }

private:
    std::shared_ptr<Settings> m_settings;
    std::unique_ptr<AppCommandRouter> m_appCommandRouter;
    std::unique_ptr<AppNavigationCoordinator> m_navigationCoordinator;
    std::unique_ptr<GlobalHotKeyService> m_globalHotKeyService;
    std::shared_ptr<NotificationService> m_notificationService;
    UpdateService* m_updateService = nullptr; // the process's single updater wrapper
};

} // namespace glimmerdeck::app
