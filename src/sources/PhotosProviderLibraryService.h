#pragma once

#include "core/Clock.h"
#include "core/Settings.h"
#include "library/PhotosLibraryService.h"
#include "library/ScreenshotSource.h"
#include "platform/photos/PhotoAssetProvider.h"
#include "sources/PhotosProviderImageLoader.h"

#include <QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace glimmerdeck::sources {

// The gateway to the photo library for everything but decoding: access with a time-out, a one-time
// warm-up, the library's screenshots newest first in windows of 30 calendar days walking back from
// now (stopping after 4 empty windows in a row), counts, the oldest screenshot's date and the four
// settings of the Photos source. It owns the process's one image loader.
//
// Thread-safe. A paging call claims its window (moves the cutoff and adds its days) before it waits
// for the fetch, so calls that overlap get consecutive windows instead of the same one twice.
class PhotosProviderLibraryService final : public library::PhotosLibraryService {
public:
    using Status = platform::PhotoAuthorizationStatus;
    using Screenshots = std::vector<library::ScreenshotSource>;
    // A batch of the progressive fetch: the screenshots, the batch number (from 1), the loaded days
    // after it, and whether more can be loaded.
    using BatchCallback = std::function<QCoro::Task<>(Screenshots batch, int batchNumber, int loadedDays, bool canLoadMore)>;

    struct Dependencies {
        std::shared_ptr<platform::PhotoAssetProvider> provider;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<Settings> settings;
        std::function<bool()> isNetworkConnected;
    };

    static constexpr int batchDays = 30;
    static constexpr int maxConsecutiveEmptyBatches = 4;
    static constexpr int allDays = std::numeric_limits<int>::max();
    static constexpr std::chrono::seconds authorizationTimeout{15};
    static inline const QString enabledKey = QStringLiteral("PhotosLibraryEnabled");
    static inline const QString loadedDaysKey = QStringLiteral("PhotosLibraryLoadedDays");
    static inline const QString hasLoadedAllKey = QStringLiteral("PhotosLibraryHasLoadedAll");
    static inline const QString pendingLoadAllKey = QStringLiteral("PhotosLibraryPendingLoadAll");

    explicit PhotosProviderLibraryService(Dependencies dependencies);

    library::PhotosLibraryImageLoader& imageLoader() override { return m_imageLoader; }
    PhotosProviderImageLoader& loader() { return m_imageLoader; }
    std::optional<library::PhotosAsset> fetchAsset(const QString& localIdentifier) override;
    // The existing items are fetched on the pool, then deleted by the provider in one change.
    QCoro::Task<library::PhotosLibraryDeletionResult> deleteAssets(QStringList localIdentifiers) override;

    // Settings; an absent key reads false or 0. Setting posts nothing.
    bool isEnabled() const;
    void setEnabled(bool enabled);
    int loadedDays() const;
    bool hasLoadedAll() const;
    void setHasLoadedAll(bool value);
    bool pendingLoadAll() const;
    void setPendingLoadAll(bool value);
    bool isLoadAllRequested() const;
    bool hasPendingLoadAll() const;

    // The current read-write status; never asks.
    Status authorizationStatus() const;
    // Those of the local identifiers whose items exist; none without access.
    QSet<QString> existingLocalIdentifiers(const QStringList& localIdentifiers) const;

    // The read-write status: at once when determined, else the answer to a request for access, or
    // after `timeout` the status then (a warning), whichever comes first.
    QCoro::Task<Status> requestAuthorizationFromMainActor(Nanoseconds timeout);
    QCoro::Task<Status> requestAuthorization();
    // As requestAuthorization, and the first time with access, a warm-up fetch of the newest screenshot.
    QCoro::Task<Status> requestAuthorizationWithLaunchWarmup();

    // The screenshots of the last `days` days (the end, now, included); starts a new paging run.
    QCoro::Task<Screenshots> fetchScreenshots(int days);
    // The next older window (its end excluded); empty when paging stopped or without access.
    QCoro::Task<Screenshots> loadMoreScreenshots();
    // The next older window, even when paging stopped.
    QCoro::Task<Screenshots> loadMoreScreenshotsIgnoringGaps();
    QCoro::Task<Screenshots> fetchScreenshotWindow(QDateTime start, QDateTime end, bool exclusiveEnd);
    void resetPagination();
    // Windows up to `upToDays` days back while older screenshots remain (empty windows between them do
    // not end the walk), each non-empty one handed to `onBatch` and awaited; checks `token` between
    // windows. Afterwards hasMoreToLoad tells whether older screenshots remain.
    QCoro::Task<> fetchScreenshotsProgressively(int upToDays, BatchCallback onBatch, CancellationToken token = {});
    // Screenshots of the last `days` days; allDays: every one. Without access 0.
    std::int64_t countScreenshots(int days) const;
    std::optional<QDateTime> earliestScreenshotDate() const;

    QDateTime currentDateCutoff() const;
    bool hasMoreToLoad() const;
    int consecutiveEmptyBatches() const;
    bool hasCompletedLaunchFetchWarmup() const;

private:
    enum class Paging { stopRule, ignoringGaps };

    bool hasAccess() const;
    // `date` moved back by `days` calendar days; the date itself when the calendar cannot.
    static QDateTime daysBefore(const QDateTime& date, int days);
    QCoro::Task<Screenshots> loadMore(Paging paging);

    std::shared_ptr<platform::PhotoAssetProvider> m_provider;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Settings> m_settings;
    PhotosProviderImageLoader m_imageLoader;

    mutable std::mutex m_mutex; // the pagination fields
    QDateTime m_currentDateCutoff;
    bool m_hasMoreToLoad = true;
    int m_consecutiveEmptyBatches = 0;
    bool m_hasCompletedLaunchFetchWarmup = false;
};

} // namespace glimmerdeck::sources
