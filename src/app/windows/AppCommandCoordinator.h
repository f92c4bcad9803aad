#pragma once

#include <functional>

namespace glimmerdeck::app {

// Keeps the Settings window's open action, which the main window installs once its content shows,
// reachable from the status menu. Main thread.
class AppCommandCoordinator {
public:
    static AppCommandCoordinator& shared();

    // Replaces the action with one that opens Settings through `open` once onboarding has completed,
    // and does nothing before. The action stays when the main window goes.
    void installOpenSettingsAction(std::function<void()> open, std::function<bool()> isOnboardingCompleted);

    std::function<void()> openSettingsAction;
};

} // namespace glimmerdeck::app
