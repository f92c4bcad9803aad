#pragma once

#include "ui/actions/WorkspaceActions.h"
#include "ui/detail/ScreenshotDetailLoaderDependencies.h"
#include "ui/images/DetailImageCoordinator.h"

#include <memory>

namespace glimmerdeck::ui {

// Everything the main window's screenshot views use, as closures, so that each view runs against
// substitutes in tests. The composition root builds the one live copy.
struct ScreenshotViewDependencies {
    ScreenshotDetailLoaderDependencies detailLoader;
    WorkspaceActions workspace;
    // The shared detail-size image cache and loader; none when a view is built without one.
    std::shared_ptr<DetailImageCoordinator> detailImages;
};

} // namespace glimmerdeck::ui
