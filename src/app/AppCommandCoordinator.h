#pragma once

#include <functional>

namespace glimmerdeck::app {

// Keeps the Settings window's open action, which the main window installs once its content shows,
// reachable from the status menu. Main thread.
class AppCommandCoordinator {
public:
    static AppCommandCoordinator& shared();

    std::function<void()> openSettingsAction;
};

} // namespace glimmerdeck::app
