/*
 * Controls the life of Photos fetch sessions and pages older screenshots into the library, either
 * one step at a time or back to the oldest one. Starting a fetch replaces the previous task, and
 * invalidation raises the session number so that running coroutines drop out at their next check.
 * Load More and Load All both mark pagination as running before they first suspend, merge what
 * they fetch, route the new assets to processing and then end pagination. Load All also paces
 * itself by the processing backlog, caches metadata after each window that brought screenshots and
 * keeps a pending mark until it completes, so that a later startup fetch can resume it. Every exit
 * that still has a library has to restore the loading flags, or later paging would be refused.
 */
#include "sources/ScreenshotLibrary.h"

#include "core/AsyncKit.h"
#include "core/TaskHandle.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/LogDate.h"
#include "sources/PhotosLog.h"
#include "sources/PhotosProviderLibraryService.h"

#include <chrono>

namespace glimmerdeck::sources {

using library::ScreenshotSource;
using library::ScreenshotSourceSet;
using processing::ScreenshotStateMachine;
using processing::SourceLoadingChange;
using Kind = PhotosLoadingChange::Kind;

namespace {

constexpr std::chrono::seconds loadedCountDisplayTime{3};
// Paging and change checks hand their screenshots on outside the numbered windows of the live fetch.
constexpr int unnumberedBatch = 0;

// Clearing differs from a plain cancel: an empty totalCountTask lets the next first batch start a
// new count, while a cancelled handle that is kept still blocks one.
void cancelAndClear(std::shared_ptr<TaskHandle>& task) {
    if (task) task->cancel();
    task.reset();
}

} // namespace

// Without a coordinator no session exists, so the answer is false.
bool ScreenshotLibrary::isPhotosFetchSessionCurrent(quint64 fetchSessionID) const {
    return m_photosImportCoordinator && m_photosImportCoordinator->isFetchSessionCurrent(fetchSessionID);
}

// The two tests cover different endings: the number changes when the session is invalidated, while
// the token is cancelled when one task is replaced within it. Work may go on only if neither has
// happened.
bool ScreenshotLibrary::isPhotosFetchSessionCurrent(quint64 fetchSessionID, const CancellationToken& token) const {
    return isPhotosFetchSessionCurrent(fetchSessionID) && !token.isCancelled();
}

// Copies the service's enabled, authorization and paging values into the library's own state.
// Being enabled is not enough: without an authorization that grants access, the first load is
// reset too, so it counts as still to be done.
void ScreenshotLibrary::checkPhotosLibraryStatus() {
    const auto photos = m_dependencies.photosLibrary;
    if (!photos) return;
    const bool wasEnabled = m_isPhotosLibraryEnabled;
    setPhotosLibraryEnabled(photos->isEnabled());
    setPhotosAuthorizationStatus(photos->authorizationStatus());
    if (!m_isPhotosLibraryEnabled || !grantsPhotosAccess(m_photosAuthorizationStatus)) {
        setPhotosLoadingState(PhotosLoadingChange::of(Kind::resetFirstLoad));
    }
    setPhotosLoadedDays(photos->loadedDays());
    setPhotosLoadingState(PhotosLoadingChange::setLoadedAll(photos->hasLoadedAll()));
    PhotosLog::debug(QStringLiteral("checkPhotosLibraryStatus: wasEnabled=%1, isEnabled=%2, authStatus=%3")
                         .arg(booleanText(wasEnabled), booleanText(m_isPhotosLibraryEnabled))
                         .arg(int(m_photosAuthorizationStatus)));
}

// Ends the current session without waiting for its work. The fetch task is not cancelled here; it
// holds the old number and stops when it next compares it. The count task is cancelled and cleared
// so that the next session counts afresh, and the startup search is released because the old run
// will no longer report to it.
void ScreenshotLibrary::invalidatePhotosFetchSession() {
    PhotosImportCoordinator& coordinator = photosImportCoordinator();
    ++coordinator.fetchSessionID; // wraps from the largest value to 0
    cancelAndClear(coordinator.totalCountTask);
    setPhotosLoadingState(PhotosLoadingChange::of(Kind::resetStartupFetch));
    if (const QPointer<ScreenshotStateMachine> machine = stateMachine()) {
        machine->unlockStartupSearch(QStringLiteral("Photos fetch session invalidated"));
    }
}

// Returns at once; the opening step and the live fetch both run inside the new task, under its
// token. The old task is cancelled first, so its later token checks fail even while the session
// number is unchanged.
void ScreenshotLibrary::restartPhotosFetch(PhotosImportCoordinator& coordinator,
                                           QPointer<ScreenshotStateMachine> stateMachine) {
    if (coordinator.fetchTask) coordinator.fetchTask->cancel();
    cancelAndClear(coordinator.totalCountTask);
    coordinator.fetchTask = TaskHandle::start([self = QPointer(this), coordinator = QPointer(&coordinator),
                                               stateMachine](CancellationToken token) -> QCoro::Task<> {
        if (!self || !coordinator) co_return;
        auto starting = self->fetchPhotosIfEnabled(*coordinator, stateMachine, token);
        const std::optional<quint64> session = co_await std::move(starting);
        // No session number means the opening step decided against a fetch, and the task ends
        // there.
        if (!self || !coordinator || !session) co_return;
        auto fetching = self->runLivePhotosFetch(*session, *coordinator, stateMachine, token);
        co_await std::move(fetching);
    });
}

// Unlike restartPhotosFetch, this awaits the opening step in the caller, so a launch sequence
// continues only after it is done. The long live fetch then goes into its own task and is not
// awaited.
QCoro::Task<> ScreenshotLibrary::startPhotosAtLaunch(PhotosImportCoordinator& coordinator,
                                                     QPointer<ScreenshotStateMachine> stateMachine) {
    const QPointer self(this);
    const QPointer guardedCoordinator(&coordinator);
    if (coordinator.fetchTask) coordinator.fetchTask->cancel();
    cancelAndClear(coordinator.totalCountTask);
    auto starting = fetchPhotosIfEnabled(coordinator, stateMachine);
    const std::optional<quint64> session = co_await std::move(starting);
    if (!self || !guardedCoordinator || !session) co_return;
    guardedCoordinator->fetchTask = TaskHandle::start([self, guardedCoordinator, stateMachine,
                                                       session = *session](CancellationToken token) -> QCoro::Task<> {
        if (!self || !guardedCoordinator) co_return;
        auto fetching = self->runLivePhotosFetch(session, *guardedCoordinator, stateMachine, token);
        co_await std::move(fetching);
    });
}

// Switches the state machine's marks for one older window on or off. The fullHistory argument
// matters only when switching on; when switching off, the machine's own expectsAnother flag
// decides whether the full-history mark goes.
void ScreenshotLibrary::markOlderPhotosWindowLoading(bool isLoading, QPointer<ScreenshotStateMachine> stateMachine,
                                                     bool fullHistory) {
    if (!stateMachine) return;
    if (isLoading) {
        stateMachine->applySourceLoadingChange(SourceLoadingChange::setInitialWindowFalse);
        stateMachine->applySourceLoadingChange(fullHistory ? SourceLoadingChange::setFullHistoryTrue
                                                           : SourceLoadingChange::setFullHistoryFalse);
        stateMachine->applySourceLoadingChange(SourceLoadingChange::setOlderWindowTrue);
        stateMachine->applySourceLoadingChange(SourceLoadingChange::setFetchingTrue);
        stateMachine->presentCurrentStatus();
        return;
    }
    // A full-history run keeps its mark while it waits between windows (another batch expected).
    const processing::SourceLoadingState& loading = stateMachine->sourceLoadingState();
    if (!loading.expectsAnother()) stateMachine->applySourceLoadingChange(SourceLoadingChange::setFullHistoryFalse);
    stateMachine->applySourceLoadingChange(SourceLoadingChange::setOlderWindowFalse);
    stateMachine->applySourceLoadingChange(SourceLoadingChange::setFetchingFalse);
    stateMachine->refreshStatusIfActive();
}

// The first call leaves the full-history mark in place while another batch is expected, which is
// the case during Load All. Both marks are therefore cleared explicitly afterwards.
void ScreenshotLibrary::endFullHistoryLoading(QPointer<ScreenshotStateMachine> stateMachine) {
    if (!stateMachine) return;
    markOlderPhotosWindowLoading(false, stateMachine, false);
    stateMachine->applySourceLoadingChange(SourceLoadingChange::setFullHistoryFalse);
    stateMachine->applySourceLoadingChange(SourceLoadingChange::setExpectsAnotherBatchFalse);
    stateMachine->refreshStatusIfActive();
}

// Clears the displayed count after the delay. The task holds the clock itself and only a QPointer
// to the library, so a pending timer does not keep the library alive and does nothing once it is
// gone.
void ScreenshotLibrary::scheduleLastLoadedPhotosCountReset() {
    TaskHandle::start([self = QPointer(this), clock = m_dependencies.clock](CancellationToken token) -> QCoro::Task<> {
        try {
            auto waiting = clock->sleep(loadedCountDisplayTime, token);
            co_await std::move(waiting);
        } catch (const CancellationError&) {
            // The count is cleared all the same.
        }
        if (self) self->setLastLoadedPhotosCount(std::nullopt);
    });
}

// Puts the library in the paging state and returns the session number in force. It does not open a
// new session, so the caller compares this number after its await to learn whether one was
// invalidated meanwhile.
quint64 ScreenshotLibrary::beginPhotosPagination() {
    PhotosImportCoordinator& coordinator = photosImportCoordinator();
    cancelAndClear(coordinator.cleanupTask);
    setPhotosLoadingState(PhotosLoadingChange::beginPagination(PhotosPaginationMode::loadMore));
    setLastLoadedPhotosCount(std::nullopt);
    return coordinator.fetchSessionID;
}

// Loads one older step. The service moves its own window, and its position is read back afterwards
// instead of being computed here.
QCoro::Task<> ScreenshotLibrary::loadMorePhotosLibraryScreenshots(PhotosImportCoordinator& coordinator,
                                                                  QPointer<ScreenshotStateMachine> stateMachine,
                                                                  CancellationToken token) {
    const QPointer self(this);
    const auto photos = m_dependencies.photosLibrary;
    PhotosLog::debug(QStringLiteral("loadMorePhotosLibraryScreenshots called - enabled=%1, canLoadMore=%2, isLoading=%3")
                         .arg(booleanText(m_isPhotosLibraryEnabled), booleanText(canLoadMorePhotos()),
                              booleanText(isLoadingMorePhotos())));
    // No suspension lies between this test and beginPhotosPagination, so a second call cannot slip
    // in before the first is marked as loading.
    if (!photos || !m_isPhotosLibraryEnabled || !canLoadMorePhotos() || isLoadingMorePhotos()) {
        PhotosLog::warning(QStringLiteral("loadMorePhotosLibraryScreenshots - guard failed, returning early"));
        co_return;
    }
    const quint64 session = beginPhotosPagination();
    markOlderPhotosWindowLoading(true, stateMachine, false);

    auto loading = photos->loadMoreScreenshots();
    const PhotosProviderLibraryService::Screenshots fetched = co_await std::move(loading);
    if (!self) co_return;
    const QDateTime loadedSince = photos->currentDateCutoff();
    const bool hasMoreToLoad = photos->hasMoreToLoad();
    PhotosLog::debug(QStringLiteral("loadMorePhotosLibraryScreenshots - fetched %1 screenshots, canLoadMore=%2")
                         .arg(fetched.size())
                         .arg(booleanText(hasMoreToLoad)));
    // The fetched screenshots are dropped when the session has changed, but pagination still has
    // to end; otherwise isLoadingMorePhotos would go on refusing further steps.
    if (!isPhotosFetchSessionCurrent(session, token)) {
        PhotosLog::debug(QStringLiteral("loadMorePhotosLibraryScreenshots: Session invalidated before applying results"));
        setPhotosLoadingState(PhotosLoadingChange::of(Kind::endPagination));
        setLastLoadedPhotosCount(std::nullopt);
    } else {
        applyLoadedMorePhotos(fetched, hasMoreToLoad, loadedSince, stateMachine, coordinator);
        photos->imageLoader().clearThumbnailCache();
    }
    // Another step begun meanwhile keeps the older-window mark.
    if (!isLoadingMorePhotos()) markOlderPhotosWindowLoading(false, stateMachine, false);
}

// Merges first, so the counts sent to the state machine include the new photos, and routes only
// those that were not held before.
void ScreenshotLibrary::applyLoadedMorePhotos(const std::vector<ScreenshotSource>& fetched,
                                              bool hasMoreToLoad, const QDateTime& loadedSince,
                                              QPointer<ScreenshotStateMachine> stateMachine,
                                              PhotosImportCoordinator& coordinator) {
    const ScreenshotSourceSet added = mergeFetchedPhotosAssets(fetched);
    setPhotosLoadingState(PhotosLoadingChange::setCanLoadMore(hasMoreToLoad));
    setPhotosLoadedDays(m_dependencies.photosLibrary->loadedDays());
    setPhotosLoadedSince(loadedSince);
    setPhotosLoadingState(PhotosLoadingChange::of(Kind::endPagination));
    // Shows what the step fetched, not what was new. With 40 fetched and 35 of them new, the count
    // shown is 40 while 35 go to processing.
    setLastLoadedPhotosCount(qint64(fetched.size()));
    syncPhotosCountsWithStateMachine(QStringLiteral("loadMorePhotosLibraryScreenshots"), stateMachine, std::nullopt);
    PhotosLog::debug(QStringLiteral("Loaded %1 more photos from library, total count: %2, tracking %3 known IDs")
                         .arg(fetched.size())
                         .arg(m_photosLibraryCount)
                         .arg(m_knownPhotosAssetIds.size()));
    coordinator.routeAssetsToStateMachine(added, unnumberedBatch, stateMachine,
                                          QStringLiteral("loadMorePhotosLibraryScreenshots"));
    scheduleLastLoadedPhotosCountReset();
}

// Walks back window by window until the service's cutoff reaches the oldest screenshot. It
// suspends many times, so each await is followed by a test of self, and the session is checked
// before the walk goes on or is recorded as complete.
QCoro::Task<> ScreenshotLibrary::loadAllPhotosLibraryScreenshots(PhotosImportCoordinator& coordinator,
                                                                 QPointer<ScreenshotStateMachine> stateMachineArgument,
                                                                 CancellationToken token) {
    const QPointer self(this);
    const auto photos = m_dependencies.photosLibrary;
    PhotosLog::debug(QStringLiteral("loadAllPhotosLibraryScreenshots called - enabled=%1, isLoading=%2")
                         .arg(booleanText(m_isPhotosLibraryEnabled), booleanText(isLoadingMorePhotos())));
    if (!photos || !m_isPhotosLibraryEnabled || isLoadingMorePhotos()) {
        PhotosLog::warning(QStringLiteral("loadAllPhotosLibraryScreenshots - guard failed, returning early"));
        co_return;
    }
    const QPointer<ScreenshotStateMachine> machine = stateMachineArgument ? stateMachineArgument : stateMachine();
    // Set before the first await and cleared only on completion in this method. An aborted walk
    // leaves it set, which makes runLivePhotosFetch resume the load after the next startup fetch.
    photos->setPendingLoadAll(true);
    setPhotosLoadingState(PhotosLoadingChange::beginPagination(PhotosPaginationMode::loadAll));
    setPhotosLoadingState(PhotosLoadingChange::setCanLoadMore(false));
    setLastLoadedPhotosCount(std::nullopt);
    const quint64 session = photosImportCoordinator().fetchSessionID;
    if (machine) {
        machine->applySourceLoadingChange(SourceLoadingChange::setInitialWindowFalse);
        machine->applySourceLoadingChange(SourceLoadingChange::setFullHistoryTrue);
        machine->applySourceLoadingChange(SourceLoadingChange::setExpectsAnotherBatchTrue);
        machine->presentCurrentStatus();
    }
    // Cancelled but not cleared: the kept handle stops fetch batches from starting a count limited
    // to fewer days, which would compete with the count over all days made below.
    if (coordinator.totalCountTask) coordinator.totalCountTask->cancel();
    // Shared exit for a lost session or lost read access once the walk is under way. It uses a
    // bare this, so self must be tested before it is called, and it leaves the pending mark alone.
    const auto abort = [this, machine](const QString& line) {
        PhotosLog::debug(line);
        setPhotosLoadingState(PhotosLoadingChange::of(Kind::endPagination));
        endFullHistoryLoading(machine);
    };

    auto counting = runOn(Executor::pool(), [photos] { return photos->countScreenshots(PhotosProviderLibraryService::allDays); });
    const std::int64_t total = co_await std::move(counting);
    if (!self) co_return;
    if (isPhotosFetchSessionCurrent(session, token)) {
        syncPhotosCountsWithStateMachine(QStringLiteral("loadAllPhotosLibraryScreenshots start"), machine, total);
        if (machine) machine->refreshLoadingProgress();
    }
    // Waits for the processing backlog before the first window is read. A false result means the
    // session ended during the wait.
    auto waiting = coordinator.waitForProcessingHeadroom(machine, session, token);
    const bool hasHeadroom = co_await std::move(waiting);
    if (!self) co_return;
    if (!hasHeadroom) {
        PhotosLog::debug(QStringLiteral("loadAllPhotosLibraryScreenshots: Session invalidated before load-all headroom"));
        // The older-window mark has not been set yet at this point, so only the two full-history
        // marks need undoing here, not the whole of abort.
        if (machine) {
            machine->applySourceLoadingChange(SourceLoadingChange::setFullHistoryFalse);
            machine->applySourceLoadingChange(SourceLoadingChange::setExpectsAnotherBatchFalse);
            machine->refreshStatusIfActive();
        }
        setPhotosLoadingState(PhotosLoadingChange::of(Kind::endPagination));
        co_return;
    }

    markOlderPhotosWindowLoading(true, machine, true);
    // The two totals can differ: fetchedTotal counts every screenshot the windows returned,
    // newTotal what routeAssetsToStateMachine reported for the new ones.
    qint64 fetchedTotal = 0;
    qint64 newTotal = 0;
    PhotosLog::debug(QStringLiteral("loadAllPhotosLibraryScreenshots: Loading older screenshots beyond current 2-year cutoff"));
    auto finding = runOn(Executor::pool(), [photos] { return photos->earliestScreenshotDate(); });
    const std::optional<QDateTime> earliest = co_await std::move(finding);
    if (!self) co_return;
    // An empty library has no date to walk towards, so it is recorded as fully loaded right away
    // and the pending mark is cleared.
    if (!earliest) {
        PhotosLog::debug(QStringLiteral("loadAllPhotosLibraryScreenshots: no screenshots in library, finalizing as complete"));
        photos->setHasLoadedAll(true);
        photos->setPendingLoadAll(false);
        endFullHistoryLoading(machine);
        setPhotosLoadingState(PhotosLoadingChange::setLoadedAll(true));
        setPhotosLoadingState(PhotosLoadingChange::setCanLoadMore(false));
        setPhotosLoadingState(PhotosLoadingChange::of(Kind::endPagination));
        co_return;
    }
    PhotosLog::debug(QStringLiteral("loadAllPhotosLibraryScreenshots: earliest screenshot date is ") + logDate(*earliest));

    // The cutoff is read from the service again on each pass because loading moves it. If it stood
    // 730 days back, the oldest screenshot 1500 days back and each load moved it by 365 days, the
    // passes would start at 730, 1095 and 1460 and the loop would end at 1825. A cutoff equal to
    // the oldest date also ends it.
    for (QDateTime cutoff = photos->currentDateCutoff(); cutoff > *earliest; cutoff = photos->currentDateCutoff()) {
        if (!isPhotosFetchSessionCurrent(session, token)) {
            abort(QStringLiteral("loadAllPhotosLibraryScreenshots: Session invalidated mid-load, aborting"));
            co_return;
        }
        // Set on every pass, because the end of the previous window cleared the older-window and
        // fetching marks.
        markOlderPhotosWindowLoading(true, machine, true);
        auto loading = photos->loadMoreScreenshotsIgnoringGaps();
        const PhotosProviderLibraryService::Screenshots batch = co_await std::move(loading);
        if (!self) co_return;
        if (!isPhotosFetchSessionCurrent(session, token)) {
            abort(QStringLiteral("loadAllPhotosLibraryScreenshots: Session invalidated after fetch, aborting"));
            co_return;
        }
        // Without read access the service claims no window: the walk would never reach the oldest one.
        if (photos->currentDateCutoff() == cutoff) {
            abort(QStringLiteral("loadAllPhotosLibraryScreenshots: Photos read access lost, aborting"));
            co_return;
        }
        // The cutoff did move, so this is just a stretch without screenshots and the walk goes on.
        // The test for an unmoved cutoff must come first, or an empty result without progress
        // would repeat without end.
        if (batch.empty()) {
            markOlderPhotosWindowLoading(false, machine, false);
            continue;
        }
        fetchedTotal += qint64(batch.size());
        const QDateTime loadedSince = photos->currentDateCutoff();
        const ScreenshotSourceSet added = mergeFetchedPhotosAssets(batch);
        setPhotosLoadedDays(photos->loadedDays());
        setPhotosLoadedSince(loadedSince);
        syncPhotosCountsWithStateMachine(QStringLiteral("loadAllPhotosLibraryScreenshots batch"), machine, std::nullopt);
        newTotal += coordinator.routeAssetsToStateMachine(added, unnumberedBatch, machine,
                                                          QStringLiteral("loadAllPhotosLibraryScreenshots"));
        if (machine) machine->refreshLoadingProgress();
        // Only the new photos of this window are written, so a walk that is interrupted later has
        // already stored the metadata of the windows it finished.
        auto caching = cachePhotosMetadataBatch(photosSnapshots(added), QStringLiteral("loadAllPhotosLibraryScreenshots batch"));
        co_await std::move(caching);
        if (!self) co_return;
        markOlderPhotosWindowLoading(false, machine, false);
        // Holds back the next window until processing has room, which keeps a large library from
        // queueing all its screenshots at once.
        auto pacing = coordinator.waitForProcessingHeadroom(machine, session, token);
        const bool mayGoOn = co_await std::move(pacing);
        if (!self) co_return;
        if (!mayGoOn) {
            abort(QStringLiteral("loadAllPhotosLibraryScreenshots: Session invalidated while waiting for processing headroom"));
            co_return;
        }
    }

    syncPhotosCountsWithStateMachine(QStringLiteral("loadAllPhotosLibraryScreenshots"), machine, std::nullopt);
    if (fetchedTotal == 0) PhotosLog::debug(QStringLiteral("loadAllPhotosLibraryScreenshots: no older screenshots were added"));
    // If the loop body never ran, the last suspension was the lookup of the oldest date, with no
    // session check since. Testing here keeps an outdated run from recording the library as fully
    // loaded.
    if (!isPhotosFetchSessionCurrent(session, token)) {
        abort(QStringLiteral("loadAllPhotosLibraryScreenshots: Session invalidated before finalization, skipping hasLoadedAll update"));
        co_return;
    }
    // From here the walk counts as complete: the service's marks are settled before the state
    // machine and the library's own loading state are told. The cache write that follows can fail
    // without undoing this.
    photos->setHasLoadedAll(true);
    photos->setPendingLoadAll(false);
    endFullHistoryLoading(machine);
    finalizeLoadAllPhotos(newTotal, fetchedTotal);
    auto caching = cachePhotosForInstantStartup();
    co_await std::move(caching);
    if (!self) co_return;
    photos->imageLoader().clearThumbnailCache();
}

// Shows the number of new screenshots, unlike a single Load More step, which shows the number
// fetched. With 900 fetched and 250 new, the count is 250, and it disappears after the usual
// delay.
void ScreenshotLibrary::finalizeLoadAllPhotos(qint64 newCount, qint64 fetchedCount) {
    setPhotosLoadingState(PhotosLoadingChange::setLoadedAll(true));
    setPhotosLoadingState(PhotosLoadingChange::setCanLoadMore(false));
    setPhotosLoadingState(PhotosLoadingChange::of(Kind::endPagination));
    setLastLoadedPhotosCount(newCount);
    PhotosLog::debug(QStringLiteral("loadAllPhotosLibraryScreenshots complete - fetched %1 screenshots, %2 new ones needed "
                                    "processing, total: %3")
                         .arg(fetchedCount)
                         .arg(newCount)
                         .arg(m_photosLibraryCount));
    scheduleLastLoadedPhotosCountReset();
}

} // namespace glimmerdeck::sources
