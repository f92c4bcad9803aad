/*
 * Decides when one cell loads its thumbnail and what it shows meanwhile. Binding, visibility
 * changes and showing the app again lead to restartLoadTask, whose task runs loadThumbnail: held
 * image, cache, small local preview, then the full load. Each task carries the ID it was started
 * with and compares it again after a suspension, so a result for a former binding is dropped.
 * applyResult either ends the work or has scheduleRetry plan a delayed pass through the same
 * loadThumbnail. The phase is changed through setPhase alone, which also keeps the loading start
 * time.
 */
#include "ui/images/ScreenshotThumbnailLoader.h"

#include "library/ImageFileRoutines.h"
#include "library/ImageLoadingContext.h"
#include "logging/AppLogger.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace glimmerdeck::ui {

using library::ImageLoadResult;
using library::ScreenshotSource;

namespace {

int thumbnailLoaderLongSide(const QImage& image) { return std::max(image.width(), image.height()); }

// A Photos item fitted into the target: an image smaller on either side was delivered degraded.
bool photosThumbnailNeedsReload(const QImage& image, const library::PhotosAsset& asset, QSizeF target) {
    // Long side is compared with long and short with short, so an image turned by 90 degrees
    // against the asset's recorded size is measured the same way.
    const int longSide = thumbnailLoaderLongSide(image);
    const int shortSide = std::min(image.width(), image.height());
    const double w = double(asset.pixelWidth);
    const double h = double(asset.pixelHeight);
    // Without recorded dimensions there is nothing to fit, so the image only has to reach the
    // larger target side.
    if (w <= 0 || h <= 0) return longSide < std::max(target.width(), target.height());
    // A 1792 × 896 item in a 448 × 448 target gives min(0.25, 0.5, 1) = 0.25, so 448 × 224 is
    // expected. The cap at 1 keeps a small item from being asked for more pixels than it has.
    const double scale = std::min({target.width() / w, target.height() / h, 1.0});
    // Rounding down accepts a fractional side that was cut off, and the minimum of 1 covers very
    // narrow items: 10000 × 10 at scale 0.0448 would otherwise expect a short side of 0.
    const double expectedLong = std::max(std::floor(std::max(w, h) * scale), 1.0);
    const double expectedShort = std::max(std::floor(std::min(w, h) * scale), 1.0);
    return shortSide < expectedShort || longSide < expectedLong;
}

} // namespace

// Hashes the same three fields that the defaulted equality compares, so equal IDs get equal
// hashes; a field added to the struct belongs here too.
size_t qHash(const ScreenshotThumbnailLoadTaskID& taskID, size_t seed) noexcept {
    return qHashMulti(seed, taskID.assetID, taskID.refreshVersion, taskID.loadGeneration);
}

// An empty load function or clock is replaced here, which lets the other methods use m_load and
// m_clock unchecked. The thumbnail hooks and the launch timing may stay empty and are tested
// before each use.
ScreenshotThumbnailLoader::ScreenshotThumbnailLoader(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_thumbnails(std::move(dependencies.thumbnails)),
      m_load(dependencies.load ? std::move(dependencies.load) : FullLoad(&ScreenshotThumbnailLoader::defaultLoad)),
      m_clock(dependencies.clock ? std::move(dependencies.clock) : Clock::system()),
      m_launchTiming(std::move(dependencies.launchTiming)) {}

ScreenshotThumbnailLoader::~ScreenshotThumbnailLoader() = default;

QSizeF ScreenshotThumbnailLoader::targetPixelSize(double scale) {
    const double side = std::max(std::ceil(420 * std::max(scale, 1.0)), 448.0);
    return {side, side};
}

std::optional<Nanoseconds> ScreenshotThumbnailLoader::retryDelay(ScreenshotThumbnailRetryKind kind, int attempt) {
    using std::chrono::milliseconds;
    if (attempt < 1 || attempt > maximumRetryAttempt) return std::nullopt;
    static constexpr milliseconds quick[] = {milliseconds(250), milliseconds(500), milliseconds(1000), milliseconds(2000)};
    static constexpr milliseconds pending[] = {milliseconds(2000), milliseconds(4000), milliseconds(8000),
                                               milliseconds(12000), milliseconds(30000)};
    if (kind == ScreenshotThumbnailRetryKind::quick) {
        // The quick schedule is one step shorter than maximumRetryAttempt, so a fifth quick
        // attempt has no delay and that series ends.
        if (attempt > int(std::size(quick))) return std::nullopt;
        return quick[attempt - 1];
    }
    // Attempts count from 1: attempt 3 reads index 2, which is 8000 ms. Only the range check at
    // the top bounds this index, so raising maximumRetryAttempt needs another entry in pending.
    return pending[attempt - 1];
}

bool ScreenshotThumbnailLoader::isAdequate(const QImage& image, const ScreenshotSource& asset, QSizeF targetSize) {
    if (image.isNull()) return false;
    if (const auto* photos = asset.photosAsset()) return !photosThumbnailNeedsReload(image, *photos, targetSize);
    return library::coversTargetSize(image, targetSize.width(), targetSize.height());
}

QCoro::Task<ImageLoadResult> ScreenshotThumbnailLoader::defaultLoad(ScreenshotSource asset, QSizeF targetSize,
                                                                    ScreenshotSource::PreviewCallback onPreview,
                                                                    CancellationToken token) {
    auto load = asset.loadThumbnailResult(library::ImageLoadingContext::shared(), targetSize, false,
                                          std::move(onPreview), std::move(token));
    co_return co_await std::move(load);
}

void ScreenshotThumbnailLoader::bind(const ScreenshotSource& asset, QSizeF targetSize, qint64 refreshVersion,
                                     bool loadsImages) {
    // Both flags are worked out before anything changes, because reset() clears the bound asset
    // and sets the refresh version to 0.
    const bool sameAsset = m_asset && m_asset->id() == asset.id();
    const bool identityChanges = !sameAsset || refreshVersion != m_refreshVersion;
    if (!sameAsset) {
        reset();
        // A cached image is shown here even if it is too small for the target, so the cell has
        // something to draw; loadThumbnail judges its size later.
        if (loadsImages && m_thumbnails.cachedImage) {
            if (auto cached = m_thumbnails.cachedImage(asset, std::nullopt); cached && !cached->isNull()) {
                setPhase(BrowseImagePhase::loaded(*cached));
                if (m_launchTiming) m_launchTiming->mark(LaunchPhase::thumbnailViewImageAssigned);
            }
        }
    }
    // Must be read before m_targetSize is overwritten. Growth in one dimension is enough, while a
    // smaller target alone never restarts the load.
    const bool targetGrows = targetSize.width() > m_targetSize.width() || targetSize.height() > m_targetSize.height();
    m_asset = asset;
    m_targetSize = targetSize;
    m_refreshVersion = refreshVersion;
    m_loadsImages = loadsImages;
    // Off screen the inputs are only recorded; setOnScreen starts the load from them.
    if (!m_onScreen) return;
    // Moved to a denser screen: the image held for the old size would show blurred, so load for the new one.
    if (identityChanges || (targetGrows && !holdsAdequateImage())) restartLoadTask();
}

void ScreenshotThumbnailLoader::reset() {
    stopLoading();
    m_asset.reset();
    m_refreshVersion = 0;
    // Rebinding the same screenshot can now produce an ID equal to an earlier one. The cancelled
    // token and the request ID are what still separate the old load from the new.
    m_loadGeneration = 0;
    m_retryAttempt = 0;
    m_unavailableTaskID.reset();
    m_activeRequestID.reset();
    // When the phase is loading already, setPhase leaves the start time alone, which is why it is
    // set separately afterwards.
    setPhase(BrowseImagePhase::loading());
    // The placeholder of the next screenshot starts still, whatever the last one's pulse was doing.
    m_loadingSince = m_clock->continuousNow();
}

void ScreenshotThumbnailLoader::setOnScreen(bool onScreen) {
    if (onScreen == m_onScreen) return;
    m_onScreen = onScreen;
    if (onScreen) {
        restartLoadTask();
    } else {
        // Stopping comes first, so a listener to the phaseChanged that releaseImage may emit finds
        // no retry scheduled.
        stopLoading();
        releaseImage();
    }
}

void ScreenshotThumbnailLoader::setApplicationHidden(bool hidden) {
    if (hidden == m_applicationHidden) return;
    m_applicationHidden = hidden;
    if (hidden) {
        stopLoading();
        releaseImage();
        return;
    }
    // Hiding gave the image back, but a bind made while hidden may have put a cached one in place.
    if (!m_asset || holdsAdequateImage()) return;
    cancelRetries();
    m_retryAttempt = 0;
    // The new generation makes the ID differ from m_unavailableTaskID, which lets loadThumbnail
    // pass its early exit. It is raised off screen as well, for the load that setOnScreen starts
    // later.
    ++m_loadGeneration;
    if (m_onScreen) restartLoadTask();
}

std::optional<ScreenshotThumbnailLoadTaskID> ScreenshotThumbnailLoader::taskID() const {
    if (!m_asset) return std::nullopt;
    return ScreenshotThumbnailLoadTaskID{m_asset->id(), m_refreshVersion, m_loadGeneration};
}

bool ScreenshotThumbnailLoader::isCurrent(const ScreenshotThumbnailLoadTaskID& taskID) const {
    return m_asset && this->taskID() == taskID;
}

bool ScreenshotThumbnailLoader::holdsAdequateImage() const {
    return m_asset && m_phase.kind() == BrowseImagePhase::Case::loaded && isAdequate(m_phase.image(), *m_asset, m_targetSize);
}

void ScreenshotThumbnailLoader::setPhase(BrowseImagePhase phase) {
    if (phase == m_phase) return;
    // The start time is settled while m_phase still has the old value, which the test needs, and
    // before the signal, so that listeners can read loadingSince() for the new phase.
    const bool startsLoading = phase.kind() == BrowseImagePhase::Case::loading;
    if (!startsLoading) {
        m_loadingSince.reset();
    } else if (m_phase.kind() != BrowseImagePhase::Case::loading) {
        m_loadingSince = m_clock->continuousNow();
    }
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
}

void ScreenshotThumbnailLoader::assignImage(const QImage& image) {
    // The phase goes first, so a listener to the aspect ratio already finds the image in phase().
    // The ratio is emitted even if an equal phase made setPhase return early.
    setPhase(BrowseImagePhase::loaded(image));
    reportAspectRatio(image);
    if (m_launchTiming) m_launchTiming->mark(LaunchPhase::thumbnailViewImageAssigned);
}

void ScreenshotThumbnailLoader::reportAspectRatio(const QImage& image) {
    // A null image has height 0, so this check also keeps it from being divided by zero.
    if (image.height() > 0) Q_EMIT imageAspectRatioResolved(double(image.width()) / double(image.height()));
}

void ScreenshotThumbnailLoader::restartLoadTask() {
    // Only the load is cancelled here; runLoadTask stops retries left from the former pass as its
    // first step.
    if (m_loadTask) m_loadTask->cancel();
    m_loadTask.reset();
    const auto taskID = this->taskID();
    // While the app is hidden nothing loads; showing it again starts a load under a new identity.
    if (!taskID || !m_loadsImages || m_applicationHidden) return;
    m_loadTask = std::make_shared<CancellationSource>();
    spawn(m_loadTask, [this, id = *taskID](CancellationToken token) { return runLoadTask(id, std::move(token)); });
}

void ScreenshotThumbnailLoader::stopLoading() {
    cancelRetries();
    if (m_loadTask) m_loadTask->cancel();
    m_loadTask.reset();
}

void ScreenshotThumbnailLoader::cancelRetries() {
    // m_retryTask is a retry still waiting out its delay, m_activeRetryTask one whose load has
    // begun. Both must go, since either could still apply an image.
    if (m_retryTask) m_retryTask->cancel();
    if (m_activeRetryTask) m_activeRetryTask->cancel();
    m_retryTask.reset();
    m_activeRetryTask.reset();
}

void ScreenshotThumbnailLoader::releaseImage() {
    m_activeRequestID.reset();
    // An unavailable phase is kept, so a cell that scrolls away and returns under the same ID does
    // not repeat a load that failed for good.
    if (m_phase.kind() == BrowseImagePhase::Case::loaded) setPhase(BrowseImagePhase::loading());
}

void ScreenshotThumbnailLoader::clearActiveRequest(const QUuid& requestID) {
    // If a newer load has put its own ID here, it stays; clearing it would make that load's
    // previews be refused.
    if (!m_activeRequestID || *m_activeRequestID == requestID) m_activeRequestID.reset();
}

void ScreenshotThumbnailLoader::spawn(TaskCancellation cancellation,
                                      std::function<QCoro::Task<>(CancellationToken)> body) {
    // A task ends with its own cancellation or with the loader's scope, whichever comes first.
    m_scope.spawn([cancellation, body = std::move(body)](CancellationToken scopeToken) -> QCoro::Task<> {
        // Held in a local so that it lasts until the body has ended, not just until the first
        // suspension.
        const CancellationRegistration linked = scopeToken.onCancel([cancellation] { cancellation->cancel(); });
        auto running = body(cancellation->token());
        co_await std::move(running);
    });
}

QCoro::Task<> ScreenshotThumbnailLoader::runLoadTask(ScreenshotThumbnailLoadTaskID taskID, CancellationToken token) {
    // scheduleRetry refuses while m_retryTask is set, so old retries are cleared before a fresh
    // load. runRetry calls loadThumbnail directly instead and thereby keeps the attempt count.
    cancelRetries();
    m_retryAttempt = 0;
    auto loading = loadThumbnail(std::move(taskID), std::move(token));
    co_await std::move(loading);
}

QCoro::Task<> ScreenshotThumbnailLoader::loadThumbnail(ScreenshotThumbnailLoadTaskID taskID, CancellationToken token) {
    if (!isCurrent(taskID)) co_return;
    // A permanent failure holds for exactly one ID; a new refresh version or load generation gets
    // past this line.
    if (m_phase.kind() == BrowseImagePhase::Case::unavailable && m_unavailableTaskID == taskID) co_return;
    if (holdsAdequateImage()) {
        reportAspectRatio(m_phase.image());
        co_return;
    }
    // Copies, because bind or reset can replace the members while this coroutine is suspended.
    const ScreenshotSource asset = *m_asset;
    const QSizeF target = m_targetSize;
    if (m_thumbnails.cachedImage) {
        if (auto cached = m_thumbnails.cachedImage(asset, std::nullopt); cached && isAdequate(*cached, asset, target)) {
            m_unavailableTaskID.reset();
            assignImage(*cached);
            co_return;
        }
    }
    // A smaller image already on show stays up during the load; an unavailable cell goes back to
    // the placeholder.
    if (m_phase.kind() != BrowseImagePhase::Case::loaded) setPhase(BrowseImagePhase::loading());

    const auto* photos = asset.photosAsset();
    if (photos && m_thumbnails.localPhotosPreview && m_phase.kind() != BrowseImagePhase::Case::loaded &&
        std::max(target.width(), target.height()) > localPreviewSide) {
        // A 448 × 448 target asks for 256 × 256, and a 300 × 200 target for 256 × 200.
        const QSizeF previewSize(std::min(target.width(), localPreviewSide), std::min(target.height(), localPreviewSide));
        auto previewing = m_thumbnails.localPhotosPreview(*photos, previewSize);
        const std::optional<QImage> preview = co_await std::move(previewing);
        // Anything may have happened during the await, so cancellation, visibility and identity
        // are all checked again before state is touched.
        if (token.isCancelled() || m_applicationHidden || !isCurrent(taskID)) co_return;
        if (preview && !preview->isNull()) {
            if (m_thumbnails.storeImage) m_thumbnails.storeImage(*preview, asset);
            m_unavailableTaskID.reset();
            assignImage(*preview);
        }
    }

    const QUuid requestID = QUuid::createUuid();
    // The first load and its retries share a task ID. The request ID tells them apart, so a late
    // preview of the earlier one is refused.
    m_activeRequestID = requestID;
    // A preview posted to the main thread may arrive after the load, and the loader, are gone.
    auto onPreview = [self = QPointer<ScreenshotThumbnailLoader>(this), requestID, taskID](const QImage& image) {
        if (self) self->applyPreview(image, requestID, taskID);
    };
    auto loading = m_load(asset, target, std::move(onPreview), token);
    const ImageLoadResult result = co_await std::move(loading);
    if (!token.isCancelled() && !m_applicationHidden && isCurrent(taskID)) applyResult(result, asset, taskID, token);
    clearActiveRequest(requestID);
}

void ScreenshotThumbnailLoader::applyPreview(const QImage& image, const QUuid& requestID,
                                             const ScreenshotThumbnailLoadTaskID& taskID) {
    if (m_activeRequestID != requestID || !isCurrent(taskID) || m_applicationHidden || image.isNull()) return;
    // A preview must be strictly larger to replace what is shown: with 256 pixels on the long side
    // held, another 256 is ignored and 448 is taken.
    if (m_phase.kind() == BrowseImagePhase::Case::loaded &&
        thumbnailLoaderLongSide(m_phase.image()) >= thumbnailLoaderLongSide(image)) {
        return;
    }
    if (m_thumbnails.storeImage) m_thumbnails.storeImage(image, *m_asset);
    m_unavailableTaskID.reset();
    assignImage(image);
}

void ScreenshotThumbnailLoader::applyResult(const ImageLoadResult& result, const ScreenshotSource& asset,
                                            const ScreenshotThumbnailLoadTaskID& taskID, const CancellationToken& token) {
    const bool holdsImage = m_phase.kind() == BrowseImagePhase::Case::loaded;
    const bool isFile = asset.customAsset() != nullptr;
    switch (result.kind()) {
    case ImageLoadResult::Kind::success: {
        m_unavailableTaskID.reset();
        const QImage& image = result.image();
        if (m_thumbnails.storeImage) m_thumbnails.storeImage(image, asset);
        // Unlike a preview, a final result of equal size replaces the held image: 640 replaces
        // 640, while 448 leaves it in place.
        if (holdsImage && thumbnailLoaderLongSide(m_phase.image()) > thumbnailLoaderLongSide(image)) {
            reportAspectRatio(m_phase.image());
            if (m_launchTiming) m_launchTiming->mark(LaunchPhase::thumbnailViewImageAssigned);
        } else {
            assignImage(image);
        }
        // A file that has been decoded counts as final even below the target size, since another
        // read would bring no more pixels. A Photos image goes on until it is adequate.
        if (isFile || holdsAdequateImage()) {
            // If this result came from a retry, that retry's own token is cancelled here too, and
            // runRetry returns right after its load.
            cancelRetries();
            m_retryAttempt = 0;
        } else {
            scheduleRetry(ScreenshotThumbnailRetryKind::pending, token);
        }
        return;
    }
    case ImageLoadResult::Kind::permanentFailure:
        // A failing file gets attempts after 250, 500, 1000 and 2000 ms. The next call finds no
        // delay, returns false and falls through to the final handling below.
        if (isFile && scheduleRetry(ScreenshotThumbnailRetryKind::quick, token)) {
            m_unavailableTaskID.reset();
            setPhase(BrowseImagePhase::loading());
            return;
        }
        cancelRetries();
        m_retryAttempt = 0;
        if (!holdsImage) setPhase(BrowseImagePhase::unavailable());
        if (m_phase.kind() == BrowseImagePhase::Case::unavailable) {
            m_unavailableTaskID = taskID;
        } else {
            m_unavailableTaskID.reset();
        }
        return;
    case ImageLoadResult::Kind::networkFailure:
        m_unavailableTaskID.reset();
        if (!holdsImage) setPhase(BrowseImagePhase::loading());
        scheduleRetry(ScreenshotThumbnailRetryKind::pending, token);
        return;
    // Reached only if this loader's token was not cancelled, as loadThumbnail drops the result
    // otherwise. No retry is planned.
    case ImageLoadResult::Kind::cancelled:
        m_unavailableTaskID.reset();
        if (!holdsImage) setPhase(BrowseImagePhase::loading());
        return;
    }
}

bool ScreenshotThumbnailLoader::scheduleRetry(ScreenshotThumbnailRetryKind kind, const CancellationToken& token) {
    if (token.isCancelled() || m_applicationHidden || holdsAdequateImage() || m_retryTask) return false;
    const auto taskID = this->taskID();
    if (!taskID) return false;
    // The count stays at 5 once reached, so pending retries go on every 30 seconds after the first
    // four delays of 2, 4, 8 and 12 seconds.
    const int attempt = std::min(m_retryAttempt + 1, maximumRetryAttempt);
    const auto delay = retryDelay(kind, attempt);
    if (!delay) return false;
    m_retryAttempt = attempt;
    m_retryTask = std::make_shared<CancellationSource>();
    // The task gets a copy of its own handle, by which runRetry can tell whether the member fields
    // still refer to it.
    spawn(m_retryTask, [this, handle = m_retryTask, attempt, delay = *delay, id = *taskID](CancellationToken retryToken) {
        return runRetry(handle, attempt, delay, id, std::move(retryToken));
    });
    return true;
}

QCoro::Task<> ScreenshotThumbnailLoader::runRetry(TaskCancellation handle, int attempt, Nanoseconds delay,
                                                  ScreenshotThumbnailLoadTaskID taskID, CancellationToken token) {
    AppLogger::debug(QStringLiteral("Thumbnail load pending — retry %1").arg(attempt), AppLogger::Category::library);
    try {
        auto sleeping = m_clock->sleep(delay, token);
        co_await std::move(sleeping);
    } catch (const CancellationError&) {
        co_return;
    }
    if (token.isCancelled() || m_applicationHidden || !isCurrent(taskID)) co_return;
    // The slot is freed before loading, because the load may end in scheduleRetry, which plans
    // nothing while m_retryTask is set.
    if (m_retryTask == handle) m_retryTask.reset();
    m_activeRetryTask = handle;
    auto loading = loadThumbnail(taskID, token);
    co_await std::move(loading);
    if (token.isCancelled()) co_return;
    // The handle comparison leaves the field alone when it no longer refers to this retry.
    if (m_asset && m_asset->id() == taskID.assetID && m_loadGeneration == taskID.loadGeneration &&
        m_activeRetryTask == handle) {
        m_activeRetryTask.reset();
    }
}

} // namespace glimmerdeck::ui
