/*
 * Holds the one process-wide open-settings action, empty until it is first installed.
 */
#include "app/windows/AppCommandCoordinator.h"

namespace glimmerdeck::app {

AppCommandCoordinator& AppCommandCoordinator::shared() {
    static AppCommandCoordinator coordinator;
    return coordinator;
}

void AppCommandCoordinator::installOpenSettingsAction(std::function<void()> open,
                                                      std::function<bool()> isOnboardingCompleted) {
    // Onboarding is checked at each call, not at installation, so an action installed early starts
    // to work once onboarding completes.
    openSettingsAction = [open = std::move(open), isOnboardingCompleted = std::move(isOnboardingCompleted)] {
        if (isOnboardingCompleted()) open();
    };
}

} // namespace glimmerdeck::app
