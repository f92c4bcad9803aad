#pragma once

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "library/ImageLoadingContext.h"
#include "library/ImageLoadResult.h"
#include "library/ScreenshotSourceSet.h"
#include "ui/images/ScreenshotThumbnailDependencies.h"

#include <QSizeF>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace glimmerdeck {
class TaskHandle;
}

namespace glimmerdeck::ui {

// Fills the shared thumbnail cache with the thumbnails just beyond the grid's viewport, so cells find
// them there when they scroll in. A run is keyed by the ids of its window and the pause flag: a new
// key cancels the running one and starts the next. A run waits startDelay first (a scroll within it
// cancels the run before anything loads), skips what the cache holds, and loads the rest in window
// order, up to maximumConcurrentPrefetches at once while only Photos items are missing and one at a
// time once a file is. It only fills the cache: a failed load is left to the cell, unlogged.
//
// Main thread only; the loads run off it. Images that finished before a cancellation stay cached;
// a load that ends after it is dropped.
class GalleryThumbnailPrefetcher {
public:
    // Loads the thumbnail of `asset` fitted into `size`, off the main thread, resuming the caller on
    // its thread; ends soon once `token` is cancelled.
    using Load = std::function<QCoro::Task<library::ImageLoadResult>(library::ScreenshotSource asset, QSizeF size,
                                                                     CancellationToken token)>;

    static constexpr int initialRangeLowerBound = 8;
    static constexpr int initialRangeUpperBound = 32;
    static constexpr Nanoseconds startDelay = std::chrono::milliseconds(120);
    static constexpr int maximumConcurrentPrefetches = 4;

    struct Dependencies {
        ScreenshotThumbnailDependencies thumbnails; // cachedImage and storeImage
        Load load;                                  // empty: libraryLoad()
        std::shared_ptr<Clock> clock;               // empty: the system clock
        std::function<double()> backingScale;       // empty: UIConstants::displayScale
        bool loadsThumbnailImages = true;           // off: nothing is ever prefetched
    };

    // The identity of one run.
    struct TaskID {
        QStringList assetIDs;
        bool isPaused = false;
        friend bool operator==(const TaskID&, const TaskID&) = default;
    };

    explicit GalleryThumbnailPrefetcher(Dependencies dependencies);
    // Cancels the running run.
    ~GalleryThumbnailPrefetcher();
    GalleryThumbnailPrefetcher(const GalleryThumbnailPrefetcher&) = delete;
    GalleryThumbnailPrefetcher& operator=(const GalleryThumbnailPrefetcher&) = delete;

    // The grid's list in display order.
    void setAssets(library::ScreenshotSourceSet assets);
    // The window [lowerBound, upperBound) of list positions, written by the scroll view: the indexes
    // after the visible range while scrolling down or standing, before it while scrolling up.
    // lowerBound must not be negative.
    void setPrefetchRange(int lowerBound, int upperBound);
    // The parent asks the grid to stand still: runs stop at once; lifting it starts a new run.
    void setPaused(bool paused);
    // Runs start only while the grid is on screen; leaving it cancels the running one.
    void setActive(bool active);

    // The assets at the window's positions, cut to the list.
    std::vector<library::ScreenshotSource> bufferedPrefetchWindow() const;
    TaskID taskID() const;

    // The square side of prefetched thumbnails: ceil(420 × max(scale, 1)), at least 448.
    static int prefetchPixelSide(double backingScale);
    // The library's gallery thumbnail load (prefetch flag set, no preview) through the collaborators
    // `context` gives at the moment of each load.
    static Load libraryLoad(std::function<library::ImageLoadingContext()> context = &library::ImageLoadingContext::shared);

private:
    struct Run;
    void restartOnNewKey();
    static QCoro::Task<> run(std::shared_ptr<const Dependencies> dependencies, std::vector<library::ScreenshotSource> window,
                             bool paused, CancellationToken token);
    static QCoro::Task<> loadFromCursor(std::shared_ptr<Run> state, CancellationToken token);

    const std::shared_ptr<const Dependencies> m_dependencies;
    library::ScreenshotSourceSet m_assets;
    int m_rangeLowerBound = initialRangeLowerBound;
    int m_rangeUpperBound = initialRangeUpperBound;
    bool m_paused = false;
    bool m_active = false;
    std::optional<TaskID> m_runningID;
    std::shared_ptr<TaskHandle> m_run;
};

} // namespace glimmerdeck::ui
