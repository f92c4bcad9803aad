#pragma once

#include "ui/images/ScreenshotThumbnailLoader.h"

#include <memory>

namespace glimmerdeck::ui {

// Lets a thumbnail loader go without waiting for its cancelled loads: waiting would run the event
// loop inside whoever lets the view go (a window being torn down, content replaced in a click), so
// a loader still busy goes on a later turn, once its loads have ended. Main thread only.
struct ScreenshotThumbnailLoaderRelease {
    void operator()(ScreenshotThumbnailLoader* loader) const;
    // Loaders let go whose loads have not ended yet.
    static int releasingCount();
};

using ReleasedScreenshotThumbnailLoader = std::unique_ptr<ScreenshotThumbnailLoader, ScreenshotThumbnailLoaderRelease>;

} // namespace glimmerdeck::ui
