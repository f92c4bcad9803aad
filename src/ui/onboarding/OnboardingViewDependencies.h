#pragma once

#include "platform/photos/PhotoAssetProvider.h"
#include "ui/actions/WorkspaceActions.h"

#include <QCoroTask>

#include <functional>

namespace glimmerdeck::ui {

// Tells the capture sources' scripting guard whether the first run is on screen; any thread.
struct OnboardingLifecycleActions {
    std::function<void(bool active)> setActive;
};

// The Photos source's switch and its access request, for the first run's sources step. Both may be
// called from any thread; the request never fails and gives the status current when it ends.
struct PhotosAuthorizationController {
    std::function<void(bool enabled)> setEnabled;
    std::function<QCoro::Task<platform::PhotoAuthorizationStatus>()> requestAuthorization;
};

struct OnboardingViewDependencies {
    OnboardingLifecycleActions lifecycleActions;
    PhotosAuthorizationController photosAuthorizationController;
    WorkspaceActions workspaceActions;
};

} // namespace glimmerdeck::ui
