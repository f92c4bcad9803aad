/*
 * Loads the thumbnails of a window of the asset list into a cache ahead of need. Each setter
 * stores its value and calls restartOnNewKey, which replaces the running task only when the
 * window's ids or the pause flag differ. A task first sleeps, so a change within that delay
 * cancels it before it loads anything. It then gathers the uncached assets and lets its loaders
 * work through them from one shared cursor.
 */
#include "ui/gallery/GalleryThumbnailPrefetcher.h"

#include "core/Assert.h"
#include "core/TaskHandle.h"
#include "ui/widgets/UIConstants.h"

#include <algorithm>
#include <cmath>

namespace glimmerdeck::ui {

// The missing thumbnails of one run and the cursor its loaders take the next one from; touched only
// on the main thread, where every loader resumes.
struct GalleryThumbnailPrefetcher::Run {
    std::shared_ptr<const Dependencies> dependencies;
    std::vector<library::ScreenshotSource> missing;
    QSizeF size;
    std::size_t cursor = 0;
};

namespace {

// Fills the empty hooks with defaults once, so that the tasks can call them without checking.
GalleryThumbnailPrefetcher::Dependencies completedPrefetchDependencies(GalleryThumbnailPrefetcher::Dependencies d) {
    if (!d.load) d.load = GalleryThumbnailPrefetcher::libraryLoad();
    if (!d.clock) d.clock = Clock::system();
    if (!d.backingScale) d.backingScale = &UIConstants::displayScale;
    return d;
}

} // namespace

GalleryThumbnailPrefetcher::GalleryThumbnailPrefetcher(Dependencies dependencies)
    : m_dependencies(std::make_shared<const Dependencies>(completedPrefetchDependencies(std::move(dependencies)))) {}

GalleryThumbnailPrefetcher::~GalleryThumbnailPrefetcher() {
    // The task holds its own share of the dependencies and a copy of the window, never this
    // object, so it may still be winding down after the destructor.
    if (m_run) m_run->cancel();
}

void GalleryThumbnailPrefetcher::setAssets(library::ScreenshotSourceSet assets) {
    m_assets = std::move(assets);
    restartOnNewKey();
}

void GalleryThumbnailPrefetcher::setPrefetchRange(int lowerBound, int upperBound) {
    GLIMMERDECK_ASSERT(lowerBound >= 0);
    m_rangeLowerBound = lowerBound;
    m_rangeUpperBound = upperBound;
    restartOnNewKey();
}

void GalleryThumbnailPrefetcher::setPaused(bool paused) {
    m_paused = paused;
    restartOnNewKey();
}

void GalleryThumbnailPrefetcher::setActive(bool active) {
    m_active = active;
    restartOnNewKey();
}

std::vector<library::ScreenshotSource> GalleryThumbnailPrefetcher::bufferedPrefetchWindow() const {
    const std::size_t count = m_assets.size();
    // Both bounds are clamped to the list: with 10 assets, 8 to 32 gives the last two, and 12 to
    // 36 gives 10 to 10, an empty window. An upper bound below the lower one is empty too.
    const std::size_t first = std::min(std::size_t(std::max(m_rangeLowerBound, 0)), count);
    const std::size_t last = std::max(first, std::min(std::size_t(std::max(m_rangeUpperBound, 0)), count));
    return {m_assets.begin() + std::ptrdiff_t(first), m_assets.begin() + std::ptrdiff_t(last)};
}

GalleryThumbnailPrefetcher::TaskID GalleryThumbnailPrefetcher::taskID() const {
    // The key holds ids rather than bounds, so a list change that leaves the window's ids and
    // order alone does not restart the loading.
    TaskID id{.assetIDs = {}, .isPaused = m_paused};
    for (const library::ScreenshotSource& asset : bufferedPrefetchWindow()) id.assetIDs.append(asset.id());
    return id;
}

int GalleryThumbnailPrefetcher::prefetchPixelSide(double backingScale) {
    const double scale = std::isfinite(backingScale) ? std::max(backingScale, 1.0) : 1.0;
    // Scale 2 gives 840 and scale 1.5 gives 630, while scale 1 gives 420 and is raised to 448; a
    // NaN or infinite scale counts as 1.
    return std::max(448, int(std::ceil(420.0 * scale)));
}

GalleryThumbnailPrefetcher::Load GalleryThumbnailPrefetcher::libraryLoad(
    std::function<library::ImageLoadingContext()> context) {
    return [context = std::move(context)](library::ScreenshotSource asset, QSizeF size, CancellationToken token) {
        return asset.loadThumbnailResult(context(), size, true, {}, std::move(token));
    };
}

void GalleryThumbnailPrefetcher::restartOnNewKey() {
    if (!m_active) {
        if (m_run) m_run->cancel();
        m_run.reset();
        // Forgetting the key lets the same window start afresh on reactivation.
        m_runningID.reset();
        return;
    }
    TaskID id = taskID();
    // A finished run keeps its handle and key, so an unchanged window is not loaded twice.
    if (m_run && m_runningID == id) return;
    if (m_run) m_run->cancel();
    m_runningID = std::move(id);
    m_run = TaskHandle::start([dependencies = m_dependencies, window = bufferedPrefetchWindow(),
                               paused = m_paused](CancellationToken token) {
        return run(dependencies, window, paused, std::move(token));
    });
}

QCoro::Task<> GalleryThumbnailPrefetcher::run(std::shared_ptr<const Dependencies> dependencies,
                                              std::vector<library::ScreenshotSource> window, bool paused,
                                              CancellationToken token) {
    if (!dependencies->loadsThumbnailImages || paused || window.empty() || token.isCancelled()) co_return;
    try {
        auto sleeping = dependencies->clock->sleep(startDelay, token);
        co_await std::move(sleeping);
    } catch (const CancellationError&) {
    }
    // A sleep ended by cancellation throws, and the error is swallowed above; this check is what
    // stops the run then.
    if (token.isCancelled()) co_return;

    const int side = prefetchPixelSide(dependencies->backingScale());
    auto state = std::make_shared<Run>(Run{.dependencies = dependencies, .missing = {}, .size = QSizeF(side, side)});
    for (const library::ScreenshotSource& asset : window) {
        // Looked up after the delay, so images cached in the meantime are skipped.
        if (!dependencies->thumbnails.cachedImage(asset, state->size)) state->missing.push_back(asset);
    }
    // File decodes share a small process-wide limiter: one at a time as soon as a file is missing.
    const bool onlyPhotos = std::ranges::all_of(state->missing, [](const auto& asset) { return asset.photosAsset(); });
    // With nothing missing, onlyPhotos is true but the width is 0, and the run ends without a
    // loader.
    const std::size_t width = std::min(state->missing.size(), std::size_t(onlyPhotos ? maximumConcurrentPrefetches : 1));
    std::vector<QCoro::Task<>> loaders;
    loaders.reserve(width);
    // A QCoro task starts running when it is called, so all the loaders are under way before the
    // first is awaited below.
    for (std::size_t i = 0; i < width; ++i) loaders.push_back(loadFromCursor(state, token));
    for (QCoro::Task<>& loader : loaders) co_await std::move(loader);
}

QCoro::Task<> GalleryThumbnailPrefetcher::loadFromCursor(std::shared_ptr<Run> state, CancellationToken token) {
    while (state->cursor < state->missing.size()) {
        // The cursor advances before the first suspension, so no two loaders take the same asset.
        const library::ScreenshotSource asset = state->missing[state->cursor++];
        auto loading = state->dependencies->load(asset, state->size, token);
        const library::ImageLoadResult result = co_await std::move(loading);
        // A result that arrives after cancellation is dropped, even a successful one.
        if (token.isCancelled()) co_return;
        if (result.isSuccess()) state->dependencies->thumbnails.storeImage(result.image(), asset);
    }
}

} // namespace glimmerdeck::ui
