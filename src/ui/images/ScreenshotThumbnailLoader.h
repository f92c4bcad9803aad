#pragma once

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "core/LaunchTimingMarking.h"
#include "core/TaskScope.h"
#include "library/ImageLoadResult.h"
#include "library/ScreenshotSource.h"
#include "ui/images/BrowseImagePhase.h"
#include "ui/images/ScreenshotThumbnailDependencies.h"

#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::ui {

// The identity of one thumbnail load: a result is applied only while all three still match.
struct ScreenshotThumbnailLoadTaskID {
    QString assetID;
    qint64 refreshVersion = 0;
    qint64 loadGeneration = 0;
    friend bool operator==(const ScreenshotThumbnailLoadTaskID&, const ScreenshotThumbnailLoadTaskID&) = default;
};

size_t qHash(const ScreenshotThumbnailLoadTaskID& taskID, size_t seed = 0) noexcept;

// Quick retries follow a file that could not be decoded yet (still being written); pending retries a
// network failure or a Photos image that is still degraded.
enum class ScreenshotThumbnailRetryKind { quick, pending };

// The thumbnail of one gallery cell: takes the cheapest image that is good enough (what it already
// holds, the shared thumbnail cache, a local Photos preview, then the full load with its early
// previews), retries a missing or degraded image on the clock, never trades a shown image for a smaller
// one, and gives its image back when the cell leaves the screen or the app is hidden.
//
// Main thread only; the full load and the Photos preview run off it and every result is checked
// against the identity, the load's cancellation and the app's visibility when it arrives. One
// loader serves one visible cell at a time: the grid binds it to a screenshot, tells it when the
// cell is on screen, and binds it to another screenshot when it recycles the cell.
class ScreenshotThumbnailLoader final : public QObject {
    Q_OBJECT

public:
    // The full thumbnail load: resumes its caller on the main thread; previews reach `onPreview` on
    // the main thread while it runs; ends soon with `cancelled` once `token` is cancelled.
    using FullLoad = std::function<QCoro::Task<library::ImageLoadResult>(
        library::ScreenshotSource asset, QSizeF targetSize, library::ScreenshotSource::PreviewCallback onPreview,
        CancellationToken token)>;

    struct Dependencies {
        ScreenshotThumbnailDependencies thumbnails;
        FullLoad load; // empty: defaultLoad
        std::shared_ptr<Clock> clock; // times the retries; empty: the system clock
        std::shared_ptr<LaunchTimingMarking> launchTiming; // none: no launch mark
    };

    static constexpr int maximumRetryAttempt = 5;
    // Longer-side bound of a local Photos preview; only a larger target asks for one.
    static constexpr double localPreviewSide = 256;

    explicit ScreenshotThumbnailLoader(Dependencies dependencies, QObject* parent = nullptr);
    ~ScreenshotThumbnailLoader() override;
    ScreenshotThumbnailLoader(const ScreenshotThumbnailLoader&) = delete;
    ScreenshotThumbnailLoader& operator=(const ScreenshotThumbnailLoader&) = delete;

    // The square request of a gallery thumbnail at a display scale: ceil(420 × scale) pixels with the
    // scale at least 1, and never below 448 (448 at 1, 840 at 2, 1260 at 3). The grid's prefetch asks
    // for the same size so that what it caches satisfies a cell.
    static QSizeF targetPixelSize(double scale);
    // The delay of retry `attempt` (1 to 5) of a kind; none past the schedule's end or below 1.
    static std::optional<Nanoseconds> retryDelay(ScreenshotThumbnailRetryKind kind, int attempt);
    // Whether `image` is good enough to stop loading `asset` at `targetSize`: a file's image reaches
    // the target width or height; a Photos image is not smaller than the item fitted into the target.
    static bool isAdequate(const QImage& image, const library::ScreenshotSource& asset, QSizeF targetSize);

    // The production load through the library's shared loading context.
    static QCoro::Task<library::ImageLoadResult> defaultLoad(library::ScreenshotSource asset, QSizeF targetSize,
                                                             library::ScreenshotSource::PreviewCallback onPreview,
                                                             CancellationToken token);

    // Shows `asset`. Another screenshot than the bound one starts the state over as for a new cell
    // (the cached image at once when there is one); the same screenshot keeps its state and takes the
    // new inputs. A changed screenshot or refresh version restarts the load while on screen, and so does
    // a larger target that the held image does not cover (the cell moved to a denser screen).
    // With `loadsImages` false the loader never asks the cache or a loader.
    void bind(const library::ScreenshotSource& asset, QSizeF targetSize, qint64 refreshVersion, bool loadsImages);
    // Back to an unbound loader: loads and retries stop and the image goes.
    void reset();
    // No load or retry is still running (a reset's cancelled ones end soon, on this thread's loop).
    bool isSettled() const { return m_scope.activeCount() == 0; }
    // Returns once the loader is settled.
    QCoro::Task<> settled() { return m_scope.join(); }
    // Coming on screen runs the load; leaving it stops the retries and the load and gives the image back
    // (it stays in the shared cache).
    void setOnScreen(bool onScreen);
    // Hidden: as leaving the screen, and nothing is applied until shown again. Shown: a cell without
    // an adequate image loads again under a new identity, also one that ended unavailable.
    void setApplicationHidden(bool hidden);

    const BrowseImagePhase& phase() const { return m_phase; }
    // When the loading phase began on the clock's continuous time (a new binding starts it again): the
    // start of the loading placeholder's pulse. None in the other phases.
    std::optional<Nanoseconds> loadingSince() const { return m_loadingSince; }
    // The identity of the bound screenshot; none while unbound.
    std::optional<ScreenshotThumbnailLoadTaskID> taskID() const;
    int retryAttempt() const { return m_retryAttempt; }
    bool isRetryScheduled() const { return m_retryTask != nullptr; }

Q_SIGNALS:
    void phaseChanged();
    // Width ÷ height of each image assigned, and of an adequate one a new load finds already held.
    void imageAspectRatioResolved(double aspectRatio);

private:
    using TaskCancellation = std::shared_ptr<CancellationSource>;

    bool isCurrent(const ScreenshotThumbnailLoadTaskID& taskID) const;
    bool holdsAdequateImage() const;
    void setPhase(BrowseImagePhase phase);
    void assignImage(const QImage& image);
    void reportAspectRatio(const QImage& image);
    void restartLoadTask();
    void stopLoading();
    void cancelRetries();
    void releaseImage();
    void clearActiveRequest(const QUuid& requestID);
    bool scheduleRetry(ScreenshotThumbnailRetryKind kind, const CancellationToken& token);
    void spawn(TaskCancellation cancellation, std::function<QCoro::Task<>(CancellationToken)> body);
    QCoro::Task<> runLoadTask(ScreenshotThumbnailLoadTaskID taskID, CancellationToken token);
    QCoro::Task<> loadThumbnail(ScreenshotThumbnailLoadTaskID taskID, CancellationToken token);
    QCoro::Task<> runRetry(TaskCancellation self, int attempt, Nanoseconds delay, ScreenshotThumbnailLoadTaskID taskID,
                           CancellationToken token);
    void applyPreview(const QImage& image, const QUuid& requestID, const ScreenshotThumbnailLoadTaskID& taskID);
    void applyResult(const library::ImageLoadResult& result, const library::ScreenshotSource& asset,
                     const ScreenshotThumbnailLoadTaskID& taskID, const CancellationToken& token);

    const ScreenshotThumbnailDependencies m_thumbnails;
    const FullLoad m_load;
    const std::shared_ptr<Clock> m_clock;
    const std::shared_ptr<LaunchTimingMarking> m_launchTiming;

    std::optional<library::ScreenshotSource> m_asset;
    QSizeF m_targetSize;
    qint64 m_refreshVersion = 0;
    qint64 m_loadGeneration = 0;
    bool m_loadsImages = false;
    bool m_onScreen = false;
    bool m_applicationHidden = false;

    BrowseImagePhase m_phase = BrowseImagePhase::loading();
    std::optional<Nanoseconds> m_loadingSince;
    TaskCancellation m_loadTask;
    TaskCancellation m_retryTask;
    TaskCancellation m_activeRetryTask;
    int m_retryAttempt = 0;
    std::optional<ScreenshotThumbnailLoadTaskID> m_unavailableTaskID;
    std::optional<QUuid> m_activeRequestID;

    TaskScope m_scope; // last: its tasks go before the state they touch
};

} // namespace glimmerdeck::ui
