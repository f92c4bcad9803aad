#pragma once

#include "ui/onboarding/OnboardingViewDependencies.h"

#include <memory>

namespace glimmerdeck::sources {
class PhotosProviderLibraryService;
}

namespace glimmerdeck::app {

// The first run's Photos controller over the shared Photos service: the switch stores its choice
// under the service's enabled key; the request reads the current status on the pool and answers at
// once when it is determined, else asks the library and, when no answer comes within the service's
// time-out (15 s on its clock), gives the status then and logs "Photos authorization request timed
// out with status <n>". Never fails.
ui::PhotosAuthorizationController livePhotosAuthorizationController(
    std::shared_ptr<sources::PhotosProviderLibraryService> photos);

} // namespace glimmerdeck::app
