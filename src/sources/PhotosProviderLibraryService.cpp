/*
 * Pages through the photo library's screenshots in windows of days, going from now towards the
 * past, and also handles deletion, authorization and the stored loading settings. A date cutoff
 * marks how far back the paging has come: each further window ends at the cutoff and moves it
 * back, while the settings keep the matching number of days. The cutoff, the "more to load" flag
 * and the count of empty windows share one mutex, which is never held across a wait. Window
 * fetches run on the pool and pass every asset to the image loader before snapshots go to the
 * caller. The progressive walk resets this state first, so it should not be mixed with other
 * paging in progress.
 */
#include "sources/PhotosProviderLibraryService.h"

#include "core/AsyncKit.h"
#include "sources/PhotoAssetSnapshot.h"
#include "sources/PhotoRequestContinuation.h"
#include "sources/PhotosAuthorizationContinuation.h"
#include "sources/LogDate.h"
#include "sources/PhotosLog.h"

#include <QTimeZone>

namespace glimmerdeck::sources {

using platform::PhotoAssetQuery;

namespace {

// Lets the other work of this thread run once before the caller goes on.
struct YieldOnce {
    // Suspends every time, since the point is the trip through the thread's queue: work already
    // waiting there runs before the coroutine resumes.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { ThreadResumer().post(handle); }
    void await_resume() const noexcept {}
};

QString text(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Success and error are copied independently, so a failure may carry no error at all; the three
// error fields then stay unset.
library::PhotosLibraryDeletionResult deletionResult(bool success, const std::optional<platform::PhotoRequestError>& error) {
    library::PhotosLibraryDeletionResult result;
    result.success = success;
    if (error) {
        result.errorDomain = error->domain;
        result.errorCode = error->code;
        result.errorDescription = error->description;
    }
    return result;
}

// Limited access counts as access, so fetching and counting go ahead when the user has shared only
// some photos.
bool grantsAccess(platform::PhotoAuthorizationStatus status) {
    return status == platform::PhotoAuthorizationStatus::authorized ||
           status == platform::PhotoAuthorizationStatus::limited;
}

// Ends after the time-out, whether or not the answer came first; only a time-out that wins logs.
QCoro::Task<> sleepThenResumeWithCurrentStatus(std::shared_ptr<Clock> clock, Nanoseconds timeout,
                                               std::shared_ptr<platform::PhotoAssetProvider> provider,
                                               std::shared_ptr<PhotosAuthorizationContinuation> bridge) {
    try {
        auto sleeping = clock->sleep(timeout);
        co_await std::move(sleeping);
    } catch (const CancellationError&) {
        co_return;
    }
    // Asked afresh when the time is up, so the caller gets the status of that moment rather than
    // the one from before the request.
    const auto status = provider->authorizationStatus();
    if (bridge->resumeOnce(status)) {
        PhotosLog::warning(QStringLiteral("Photos authorization request timed out with status %1").arg(int(status)));
    }
}

} // namespace

// Provider and clock are copied rather than moved because the image loader's dependencies need
// them too. Members are initialized in the order of their declaration, so m_clock must be declared
// before m_currentDateCutoff, which reads the time from it.
PhotosProviderLibraryService::PhotosProviderLibraryService(Dependencies dependencies)
    : m_provider(dependencies.provider), m_clock(dependencies.clock), m_settings(std::move(dependencies.settings)),
      m_imageLoader({dependencies.provider, dependencies.clock, std::move(dependencies.isNetworkConnected)}),
      m_currentDateCutoff(m_clock->wallNow()) {}

std::optional<library::PhotosAsset> PhotosProviderLibraryService::fetchAsset(const QString& localIdentifier) {
    const auto found = m_provider->fetchAssets(std::vector<QString>{localIdentifier});
    if (found.empty()) return std::nullopt;
    return snapshotOf(found.front());
}

// Looks the identifiers up first and deletes only what still exists: with three identifiers of
// which one is found, one asset is passed on for deletion.
QCoro::Task<library::PhotosLibraryDeletionResult> PhotosProviderLibraryService::deleteAssets(QStringList localIdentifiers) {
    using Result = library::PhotosLibraryDeletionResult;
    const std::vector<QString> wanted(localIdentifiers.begin(), localIdentifiers.end());
    // Off the caller's thread: the fetch may list the library's folder again.
    auto fetching = runOn(Executor::pool(), [provider = m_provider, wanted] { return provider->fetchAssets(wanted); });
    const std::vector<platform::PhotoAsset> assets = co_await std::move(fetching);
    if (assets.empty()) {
        PhotosLog::debug(QStringLiteral("No Photos items left to delete of %1").arg(wanted.size()));
        // Nothing left to delete counts as success, so repeating a deletion that already went
        // through does not look like a failure.
        co_return deletionResult(true, std::nullopt);
    }
    PhotosLog::debug(QStringLiteral("Deleting %1 Photos items").arg(assets.size()));
    auto awaiter = withPhotoRequestContinuation<Result>(
        "deleteAssets(_:)", [provider = m_provider, assets](PhotoRequestContinuation<Result> continuation) {
            // The completion is a copyable function called once; it shares the one continuation.
            auto waiting = std::make_shared<PhotoRequestContinuation<Result>>(std::move(continuation));
            provider->deleteAssets(assets, [waiting](bool success, std::optional<platform::PhotoRequestError> error) {
                std::move(*waiting).resume(deletionResult(success, error));
            });
        });
    Result result = co_await awaitRef(awaiter);
    if (!result.success) {
        // The domain decides whether an error came along; a missing code is then logged as 0 and a
        // missing description as empty text.
        const QString reason = result.errorDomain ? QStringLiteral("%1 %2 %3")
                                                        .arg(*result.errorDomain)
                                                        .arg(result.errorCode.value_or(0))
                                                        .arg(result.errorDescription.value_or(QString()))
                                                  : QStringLiteral("no error came with it");
        PhotosLog::warning(QStringLiteral("Deleting %1 Photos items failed: %2").arg(assets.size()).arg(reason));
    }
    co_return result;
}

// For this and the settings below, a value that was never stored reads as false or 0.
bool PhotosProviderLibraryService::isEnabled() const { return m_settings->boolValue(enabledKey).value_or(false); }
void PhotosProviderLibraryService::setEnabled(bool enabled) { m_settings->setBool(enabledKey, enabled); }
int PhotosProviderLibraryService::loadedDays() const { return int(m_settings->intValue(loadedDaysKey).value_or(0)); }
bool PhotosProviderLibraryService::hasLoadedAll() const { return m_settings->boolValue(hasLoadedAllKey).value_or(false); }
void PhotosProviderLibraryService::setHasLoadedAll(bool value) { m_settings->setBool(hasLoadedAllKey, value); }
bool PhotosProviderLibraryService::pendingLoadAll() const {
    return m_settings->boolValue(pendingLoadAllKey).value_or(false);
}
void PhotosProviderLibraryService::setPendingLoadAll(bool value) { m_settings->setBool(pendingLoadAllKey, value); }
// A completed load of everything outranks a pending one: with both flags set this returns true,
// while hasPendingLoadAll returns false.
bool PhotosProviderLibraryService::isLoadAllRequested() const { return hasLoadedAll() || pendingLoadAll(); }
bool PhotosProviderLibraryService::hasPendingLoadAll() const { return pendingLoadAll() && !hasLoadedAll(); }

bool PhotosProviderLibraryService::hasAccess() const { return grantsAccess(m_provider->authorizationStatus()); }

PhotosProviderLibraryService::Status PhotosProviderLibraryService::authorizationStatus() const {
    return m_provider->authorizationStatus();
}

// Returns the subset of the given identifiers that the library still knows; those absent from the
// set are gone or out of reach. The fetch runs on the calling thread.
QSet<QString> PhotosProviderLibraryService::existingLocalIdentifiers(const QStringList& localIdentifiers) const {
    const std::vector<QString> wanted(localIdentifiers.begin(), localIdentifiers.end());
    QSet<QString> found;
    for (const platform::PhotoAsset& asset : m_provider->fetchAssets(wanted)) found.insert(asset.localIdentifier);
    return found;
}

// Counts calendar days in local time, so the time of day survives a clock change: one day before
// Monday 09:00 is Sunday 09:00 even if only 23 hours lie between. If the result is not a valid
// date, the date comes back unmoved.
QDateTime PhotosProviderLibraryService::daysBefore(const QDateTime& date, int days) {
    const QDateTime moved = date.toLocalTime().addDays(-qint64(days));
    return moved.isValid() ? moved : date;
}

// Asks the user only while the status is undetermined; any other status is returned at once.
// Otherwise the user's answer and a timer share one bridge, and whichever reaches it first resumes
// the caller, so the other one's call has no effect.
QCoro::Task<PhotosProviderLibraryService::Status>
PhotosProviderLibraryService::requestAuthorizationFromMainActor(Nanoseconds timeout) {
    const Status current = m_provider->authorizationStatus();
    if (current != Status::notDetermined) co_return current;
    auto awaiter = withPhotoRequestContinuation<Status>(
        "requestAuthorizationFromMainActor(timeout:)",
        [provider = m_provider, clock = m_clock, timeout](PhotoRequestContinuation<Status> continuation) {
            auto bridge = std::make_shared<PhotosAuthorizationContinuation>(std::move(continuation));
            Executor::mainThread().post([provider, bridge] {
                provider->requestAuthorization([bridge](Status status) { bridge->resumeOnce(status); });
            });
            // Deliberately not awaited. A QCoro task starts at once and runs on after its Task
            // object is dropped, so the timer runs beside the request; its by-value arguments keep
            // the clock, provider and bridge alive.
            sleepThenResumeWithCurrentStatus(clock, timeout, provider, bridge);
        });
    co_return co_await awaitRef(awaiter);
}

QCoro::Task<PhotosProviderLibraryService::Status> PhotosProviderLibraryService::requestAuthorization() {
    return requestAuthorizationFromMainActor(authorizationTimeout);
}

// After access is granted, runs a single one-item fetch on the main thread before returning. If
// access is refused the flag stays unset, so a later call that finds access still does the
// warm-up.
QCoro::Task<PhotosProviderLibraryService::Status> PhotosProviderLibraryService::requestAuthorizationWithLaunchWarmup() {
    auto requesting = requestAuthorization();
    const Status status = co_await std::move(requesting);
    bool warmedUp = false;
    {
        // Locked only to read the flag. The lock must be gone before the co_await below, as a
        // coroutine may resume on a different thread from the one that locked the mutex.
        std::lock_guard lock(m_mutex);
        warmedUp = m_hasCompletedLaunchFetchWarmup;
    }
    if (grantsAccess(status) && !warmedUp) {
        auto warming = runOn(Executor::mainThread(), [provider = m_provider] {
            auto query = PhotoAssetQuery::screenshots();
            query.limit = 1;
            (void)provider->fetchAssets(query);
        });
        co_await std::move(warming);
        std::lock_guard lock(m_mutex);
        m_hasCompletedLaunchFetchWarmup = true;
    }
    co_return status;
}

QCoro::Task<PhotosProviderLibraryService::Screenshots>
PhotosProviderLibraryService::fetchScreenshotWindow(QDateTime start, QDateTime end, bool exclusiveEnd) {
    auto query = PhotoAssetQuery::screenshots();
    query.createdFrom = start;
    query.createdUntil = end;
    // Neighbouring windows share a boundary. With the exclusive end, a screenshot taken exactly at
    // that moment is not fetched again by the older window.
    query.createdUntilInclusive = !exclusiveEnd;
    // Off the caller's thread: a large library takes a while to enumerate.
    auto fetching = runOn(Executor::pool(), [provider = m_provider, query] { return provider->fetchAssets(query); });
    const std::vector<platform::PhotoAsset> assets = co_await std::move(fetching);

    Screenshots screenshots;
    screenshots.reserve(assets.size());
    for (const platform::PhotoAsset& asset : assets) {
        m_imageLoader.cacheResolvedAsset(asset);
        screenshots.emplace_back(snapshotOf(asset));
    }
    int emptyCount = 0;
    {
        // Updates the stop rule for every kind of fetch. Any screenshot resets the count; with a
        // limit of 3, the first two empty windows in a row keep the flag true and the third clears
        // it.
        std::lock_guard lock(m_mutex);
        if (!screenshots.empty()) {
            m_consecutiveEmptyBatches = 0;
            m_hasMoreToLoad = true;
        } else {
            emptyCount = ++m_consecutiveEmptyBatches;
            m_hasMoreToLoad = m_consecutiveEmptyBatches < maxConsecutiveEmptyBatches;
        }
    }
    if (screenshots.empty()) PhotosLog::debug(QStringLiteral("Empty batch, consecutive empty count: %1").arg(emptyCount));
    PhotosLog::debug(QStringLiteral("Fetched %1 screenshots from %2 to %3")
                         .arg(screenshots.size())
                         .arg(logDate(start), logDate(end)));
    co_return screenshots;
}

// Loads the newest days in one window and starts the paging over from its far end: the day count
// is replaced, not added to. After a call with 30, the next window ends 30 days ago.
QCoro::Task<PhotosProviderLibraryService::Screenshots> PhotosProviderLibraryService::fetchScreenshots(int days) {
    if (!hasAccess()) {
        PhotosLog::warning(QStringLiteral("Not authorized to access Photos"));
        co_return Screenshots{};
    }
    const QDateTime start = daysBefore(m_clock->wallNow(), days);
    {
        // Cutoff and stored day count change under the same lock, so they keep describing the same
        // stretch of time.
        std::lock_guard lock(m_mutex);
        m_currentDateCutoff = start;
        m_settings->setInt(loadedDaysKey, days);
    }
    auto fetching = fetchScreenshotWindow(start, m_clock->wallNow(), false);
    co_return co_await std::move(fetching);
}

QCoro::Task<PhotosProviderLibraryService::Screenshots> PhotosProviderLibraryService::loadMoreScreenshots() {
    return loadMore(Paging::stopRule);
}

// Skips the test of the "more to load" flag, so a run of empty windows does not stop it; access is
// still required.
QCoro::Task<PhotosProviderLibraryService::Screenshots> PhotosProviderLibraryService::loadMoreScreenshotsIgnoringGaps() {
    return loadMore(Paging::ignoringGaps);
}

QCoro::Task<PhotosProviderLibraryService::Screenshots> PhotosProviderLibraryService::loadMore(Paging paging) {
    const bool access = hasAccess();
    if (paging == Paging::stopRule) {
        const bool more = hasMoreToLoad();
        PhotosLog::debug(QStringLiteral("loadMoreScreenshots - hasMoreToLoad=%1, authorized=%2").arg(text(more), text(access)));
        if (!more) {
            PhotosLog::warning(QStringLiteral("loadMoreScreenshots - hasMoreToLoad is false, returning empty"));
            co_return Screenshots{};
        }
        if (!access) {
            PhotosLog::warning(QStringLiteral("loadMoreScreenshots - not authorized, returning empty"));
            co_return Screenshots{};
        }
    } else if (!access) {
        PhotosLog::warning(QStringLiteral("loadMoreScreenshotsIgnoringGaps - not authorized"));
        co_return Screenshots{};
    }
    // The window is claimed before the fetch waits, so an overlapping call takes the next one.
    QDateTime end;
    QDateTime start;
    int days = 0;
    {
        // With 30-day batches, a cutoff of 30 June and 30 days loaded, this claims 31 May to 30
        // June and stores 60 days. The claim stands even if the window turns out empty, which is
        // how paging gets across gaps.
        std::lock_guard lock(m_mutex);
        end = m_currentDateCutoff;
        start = daysBefore(end, batchDays);
        m_currentDateCutoff = start;
        // loadedDays() reads only the settings, so it can be called under the lock.
        // hasMoreToLoad() and currentDateCutoff() lock m_mutex themselves and must not be called
        // here.
        days = loadedDays() + batchDays;
        m_settings->setInt(loadedDaysKey, days);
    }
    if (paging == Paging::stopRule) {
        PhotosLog::debug(QStringLiteral("loadMoreScreenshots - fetching from %1 to %2").arg(logDate(start), logDate(end)));
    }
    auto fetching = fetchScreenshotWindow(start, end, true);
    Screenshots window = co_await std::move(fetching);
    if (paging == Paging::stopRule) {
        PhotosLog::debug(QStringLiteral("loadMoreScreenshots - fetched %1, loadedDays now %2").arg(window.size()).arg(days));
    } else {
        PhotosLog::debug(QStringLiteral("loadMoreScreenshotsIgnoringGaps - fetched %1, cutoff now %2, loadedDays %3")
                             .arg(window.size())
                             .arg(logDate(start))
                             .arg(days));
    }
    co_return window;
}

// Puts the paging back to now with nothing loaded. The "loaded all" and "pending load all"
// settings are left as they are.
void PhotosProviderLibraryService::resetPagination() {
    std::lock_guard lock(m_mutex);
    m_currentDateCutoff = m_clock->wallNow();
    m_hasMoreToLoad = true;
    m_consecutiveEmptyBatches = 0;
    m_settings->setInt(loadedDaysKey, 0);
}

// Resets the paging, loads the newest window, then steps back window by window until no older
// screenshot remains, the day limit is reached or the token is cancelled. The service must outlive
// the walk, because the pool work and the coroutine both go on using it.
QCoro::Task<> PhotosProviderLibraryService::fetchScreenshotsProgressively(int upToDays, BatchCallback onBatch,
                                                                          CancellationToken token) {
    if (!hasAccess()) {
        PhotosLog::warning(QStringLiteral("Not authorized to fetch screenshots"));
        co_return;
    }
    resetPagination();
    PhotosLog::debug(QStringLiteral("Starting progressive fetch up to %1 days").arg(upToDays));
    // The walk goes on while older screenshots remain, however many empty windows lie between: a
    // library whose newest screenshot is months old is still loaded within the day limit.
    auto finding = runOn(Executor::pool(), [this] { return earliestScreenshotDate(); });
    const std::optional<QDateTime> earliest = co_await std::move(finding);
    // An empty library gives no earliest date, so this is false and the walk ends after the first
    // window. It takes m_mutex through currentDateCutoff(), so it must not be called with the lock
    // held.
    const auto olderRemain = [this, &earliest] { return earliest && *earliest < currentDateCutoff(); };
    // A limit below one batch shortens the first window: 10 days asked with 30-day batches fetches
    // 10. Later windows keep their full length, so a limit of 45 loads 30 days and then stops at
    // 60.
    const int firstDays = std::min(upToDays, batchDays);
    auto first = fetchScreenshots(firstDays);
    Screenshots batch = co_await std::move(first);
    PhotosLog::debug(QStringLiteral("Batch 1 fetched %1 screenshots (days 0-%2)").arg(batch.size()).arg(firstDays));
    bool canLoadMore = olderRemain() && loadedDays() < upToDays;
    if (!batch.empty()) {
        auto handing = onBatch(std::move(batch), 1, loadedDays(), canLoadMore);
        // Waiting for the receiver before the next fetch keeps the batches in order and lets a
        // slow receiver set the pace.
        co_await std::move(handing);
    }
    int counter = 1;
    const auto closingLine = [&] {
        PhotosLog::debug(QStringLiteral("Progressive fetch complete - %1 batches, %2 days, canLoadMore=%3")
                             .arg(counter)
                             .arg(loadedDays())
                             .arg(text(canLoadMore)));
    };
    const auto endWalk = [&] {
        // Paging on from here has something to find exactly when older screenshots remain.
        const bool older = olderRemain();
        // Overrides what the stop rule left behind: a long gap may have cleared the flag although
        // older screenshots exist. The answer is worked out before locking because olderRemain()
        // takes the same mutex.
        std::lock_guard lock(m_mutex);
        m_hasMoreToLoad = older;
        m_consecutiveEmptyBatches = 0;
    };
    while (olderRemain() && loadedDays() < upToDays) {
        // Yielding before the token is tested gives other work on this thread the chance to
        // cancel. The token is tested only here, so a window already being fetched is still
        // completed and handed over.
        co_await YieldOnce{};
        if (token.isCancelled()) {
            PhotosLog::debug(QStringLiteral("Progressive fetch cancelled"));
            endWalk();
            closingLine();
            co_return;
        }
        auto next = loadMoreScreenshotsIgnoringGaps();
        Screenshots window = co_await std::move(next);
        // Empty windows are counted but not handed over, so the batch numbers the receiver sees
        // can jump, for example from 1 to 3.
        ++counter;
        const int days = loadedDays();
        canLoadMore = olderRemain() && days < upToDays;
        if (!window.empty()) {
            PhotosLog::debug(QStringLiteral("Batch %1 fetched %2 screenshots (total days: %3)")
                                 .arg(counter)
                                 .arg(window.size())
                                 .arg(days));
            auto handing = onBatch(std::move(window), counter, days, canLoadMore);
            co_await std::move(handing);
        } else {
            PhotosLog::debug(QStringLiteral("Batch %1 empty, olderRemain=%2, loadedDays=%3")
                                 .arg(counter)
                                 .arg(text(olderRemain()))
                                 .arg(days));
        }
    }
    endWalk();
    closingLine();
}

// Returns 0 both without access and when nothing matches, so a caller that must tell the two apart
// has to check hasAccess(). For allDays the query is left without a starting date.
std::int64_t PhotosProviderLibraryService::countScreenshots(int days) const {
    if (!hasAccess()) return 0;
    auto query = PhotoAssetQuery::screenshots();
    if (days != allDays) query.createdFrom = daysBefore(m_clock->wallNow(), days);
    return m_provider->countAssets(query);
}

// Sorting oldest first with a limit of 1 finds the date without listing the whole library. Access
// is not checked here; the progressive walk does that before calling.
std::optional<QDateTime> PhotosProviderLibraryService::earliestScreenshotDate() const {
    auto query = PhotoAssetQuery::screenshots();
    query.order = PhotoAssetQuery::Order::oldestFirst;
    query.limit = 1;
    const auto oldest = m_provider->fetchAssets(query);
    if (oldest.empty()) return std::nullopt;
    return oldest.front().creationDate;
}

// This and the getters below copy the value out under the lock, so the answer may already be
// outdated when the caller uses it.
QDateTime PhotosProviderLibraryService::currentDateCutoff() const {
    std::lock_guard lock(m_mutex);
    return m_currentDateCutoff;
}

bool PhotosProviderLibraryService::hasMoreToLoad() const {
    std::lock_guard lock(m_mutex);
    return m_hasMoreToLoad;
}

int PhotosProviderLibraryService::consecutiveEmptyBatches() const {
    std::lock_guard lock(m_mutex);
    return m_consecutiveEmptyBatches;
}

bool PhotosProviderLibraryService::hasCompletedLaunchFetchWarmup() const {
    std::lock_guard lock(m_mutex);
    return m_hasCompletedLaunchFetchWarmup;
}

} // namespace glimmerdeck::sources
