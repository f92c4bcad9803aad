#pragma once

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "core/SharedResult.h"
#include "library/ScreenshotSource.h"
#include "platform/memorypressure/MemoryPressureSource.h"
#include "platform/photos/PhotoAssetProvider.h"
#include "ui/images/DetailImagePhotosObserver.h"
#include "ui/images/ImageKey.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace glimmerdeck::ui {

// Produces the detail-size images of screenshots. Every caller asking for the same key while its load
// runs shares that load. The images of the visible screenshots are kept within a byte budget and
// loaded ahead of need, one speculative load at a time (no network), while memory pressure is normal
// and the main window is not hidden. Photos items the library reports as changed are dropped and
// loaded again.
//
// Main thread only; loads run off it. Every caller of image() is resumed exactly once: with the
// image, or with nothing when its load fails, its request is cancelled, its own token is cancelled,
// or the coordinator goes. A load gets loadTimeLimit on the clock: then it counts as failed, its
// worker slot is freed and a late result is dropped. The coordinator logs nothing.
class DetailImageCoordinator final : public QObject {
public:
    // Loads `asset` fitted into `size`, with or without network access, recording each Photos item it
    // fetches in `recorder` (when there is one). Runs its heavy work off the main thread and resumes
    // its caller there; ends soon with nothing once `token` is cancelled.
    using Load = std::function<QCoro::Task<std::optional<QImage>>(
        library::ScreenshotSource asset, QSizeF size, bool networkAllowed,
        std::shared_ptr<library::ResolvedAssetRegistry> recorder, CancellationToken token)>;
    using PhotosObserverHook = std::function<void(DetailImagePhotosObserver&)>;
    // Calls `handler` on the main thread with true each time the main window is hidden or minimised
    // and with false when it shows again, until the returned function is called.
    using ObserveMainWindowHidden = std::function<std::function<void()>(std::function<void(bool hidden)> handler)>;

    static constexpr std::int64_t productionByteLimit = 67'108'864;
    static constexpr int productionConcurrencyLimit = 2;
    static constexpr Nanoseconds loadTimeLimit = std::chrono::seconds(15);

    // How the Photos change observer is admitted: the read-write access now, and its (un)registration.
    struct PhotosHooks {
        std::function<platform::PhotoAuthorizationStatus()> authorizationStatus;
        PhotosObserverHook registerObserver;
        PhotosObserverHook unregisterObserver;

        // The hooks of the photo library that `provider` serves.
        static PhotosHooks forProvider(std::shared_ptr<platform::PhotoAssetProvider> provider);
    };

    struct Configuration {
        std::int64_t byteLimit = productionByteLimit; // below 0: 0
        int concurrencyLimit = productionConcurrencyLimit; // below 1: 1
        // Installs the pressure source, the hide observation and the Photos observer below; off, the
        // coordinator has none of them.
        bool observesSystemEvents = true;
        std::unique_ptr<platform::MemoryPressureSource> pressureSource; // the system's; started here
        ObserveMainWindowHidden observeMainWindowHidden;
        PhotosHooks photos; // the app: forProvider with the photo library's provider
        DetailImagePhotosObserver::Fetch fetchPhotosAsset; // empty: the observer's default
        Load load; // empty: defaultLoad
        std::shared_ptr<Clock> clock; // times loadTimeLimit; empty: the system clock
    };

    // What the coordinator holds now, for diagnostics and tests.
    struct Snapshot {
        std::int64_t retainedBytes = 0;
        QSet<ImageKey> cachedKeys;
        std::vector<ImageKey> desired;
        QSet<ImageKey> visibleKeys;
        qsizetype requestCount = 0;
        qsizetype waiterCount = 0;
        qsizetype workerCount = 0;
        qsizetype speculativeWorkerCount = 0;
        bool isPhotosObserverRegistered = false;
    };

    explicit DetailImageCoordinator(Configuration configuration);
    ~DetailImageCoordinator() override;
    DetailImageCoordinator(const DetailImageCoordinator&) = delete;
    DetailImageCoordinator& operator=(const DetailImageCoordinator&) = delete;

    // The image of `asset` at `targetSize`: the cached one at once, else the result of the key's one
    // load. Nothing when `token` is cancelled (at once), when the load fails, or for a size that
    // cannot form a key. A larger image cached for another size is never scaled down for it.
    QCoro::Task<std::optional<QImage>> image(library::ScreenshotSource asset, QSizeF targetSize,
                                             CancellationToken token = {});
    // The cached image of the key, without any other effect.
    std::optional<QImage> cachedImage(const library::ScreenshotSource& asset, QSizeF targetSize) const;
    // The screenshots now visible, in prefetch order (a repeated one counts at its first place). An
    // asset whose key cannot be formed counts as not visible.
    void updateVisibleAssets(const std::vector<library::ScreenshotSource>& assets, QSizeF targetSize);

    Snapshot snapshot() const;

    // The production load: the screenshot's display image (Photos items recorded in `recorder`),
    // scaled down to fit the longer side of `size` rounded up, redrawn into 8-bit RGB off the main
    // thread. Nothing when no image came or `token` was cancelled.
    static QCoro::Task<std::optional<QImage>> defaultLoad(library::ScreenshotSource asset, QSizeF size, bool networkAllowed,
                                                          std::shared_ptr<library::ResolvedAssetRegistry> recorder,
                                                          CancellationToken token);

    // bytes per row × height, saturating at the largest signed 64-bit integer.
    static std::int64_t imageCost(const QImage& image);

private:
    using Completion = SharedResult<std::optional<QImage>>;
    struct Request {
        library::ScreenshotSource asset;
        QSizeF size;
        QHash<QUuid, std::shared_ptr<Completion>> waiters; // empty for a speculative request
        std::optional<QUuid> workID;
        bool networkAllowed = false;
    };
    struct Worker;

    void startPendingWork();
    void updatePhotosObserver();
    void startWorker(const ImageKey& key, const QUuid& workID, const Request& request);
    static QCoro::Task<> awaitLoad(QPointer<DetailImageCoordinator> self, Load load,
                                   std::shared_ptr<library::ResolvedAssetRegistry> recorder, std::shared_ptr<Worker> worker,
                                   ImageKey key, QUuid workID, library::ScreenshotSource asset, QSizeF size,
                                   bool networkAllowed, CancellationToken token);
    static QCoro::Task<> awaitTimeLimit(QPointer<DetailImageCoordinator> self, std::shared_ptr<Clock> clock,
                                        std::shared_ptr<Worker> worker, ImageKey key, QUuid workID,
                                        CancellationToken token);
    void finishWork(const ImageKey& key, const QUuid& workID, std::optional<QImage> image);
    void storeImage(const QImage& image, const ImageKey& key);
    void removeImage(const ImageKey& key);
    void cancelRequest(const ImageKey& key);
    void removeWaiter(const QUuid& waiterID, const ImageKey& key);
    void applyPrefetchPolicy();
    void invalidatePhotosAssets(const QSet<QString>& assetIDs);
    void addSpeculativeRequest(const ImageKey& key, const library::ScreenshotSource& asset, QSizeF size);
    bool canStartSpeculativeLoad(const ImageKey& key) const;
    std::int64_t estimatedCost(const ImageKey& key) const;
    bool isPrefetchPaused() const { return m_prefetchSuspended || m_applicationHidden; }
    // Cached images, attempts, measured costs and requests without waiters belong to desired keys
    // only, and desired and visible keys are the same set (checked in checking builds).
    bool keepsOnlyDesiredState() const;

    const std::int64_t m_byteLimit;
    const int m_concurrencyLimit;
    const std::shared_ptr<DetailImagePhotosObserver> m_photosObserver; // with system events only
    const Load m_load;
    const std::shared_ptr<Clock> m_clock;
    QHash<ImageKey, QImage> m_images;
    QHash<ImageKey, std::int64_t> m_decodedCosts;
    std::int64_t m_retainedBytes = 0;
    std::vector<ImageKey> m_desired;
    QHash<ImageKey, library::ScreenshotSource> m_visibleAssets;
    QSet<ImageKey> m_attempted;
    bool m_prefetchSuspended = false;
    bool m_applicationHidden = false;
    QHash<ImageKey, Request> m_requests;
    QHash<QUuid, std::shared_ptr<Worker>> m_workers;
    QSet<QUuid> m_speculativeWorkers;
    std::unique_ptr<platform::MemoryPressureSource> m_pressureSource;
    std::function<void()> m_stopObservingHidden;
    bool m_isPhotosObserverRegistered = false;
    const PhotosHooks m_photosHooks;
};

} // namespace glimmerdeck::ui
