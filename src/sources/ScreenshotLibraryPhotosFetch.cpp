/*
 * Fetches screenshots from the Photos library in progressive batches and merges them into the
 * library's asset set, its counters and the processing state machine. runLivePhotosFetch drives a
 * run: fetchPhotosLibraryScreenshots checks the loaded-all mark, sets the day range and passes
 * each batch to applyPhotosFetchBatch, after which a pending Load All may resume. Runs are tied
 * together by a session number and a cancellation token, tested again after suspensions, so a
 * superseded run stops applying results. The first batch has extra duties: it prunes cached photos
 * that have gone, hands the startup search its work and starts observation. Photo metadata is also
 * written to the persistent cache, where a failure is logged and loading goes on.
 */
#include "sources/ScreenshotLibrary.h"

#include "core/AsyncKit.h"
#include "core/GlimmerdeckError.h"
#include "core/TaskHandle.h"
#include "library/SQLiteCacheService.h"
#include "processing/ScreenshotMachineEvent.h"
#include "processing/ScreenshotStateMachine.h"
#include "processing/ScreenshotWorkLedger.h"
#include "sources/LogDate.h"
#include "sources/PhotosLog.h"
#include "sources/PhotosProviderLibraryService.h"

#include <algorithm>

namespace glimmerdeck::sources {

using library::PhotosAsset;
using library::ScreenshotSource;
using library::ScreenshotSourceSet;
using processing::ScreenshotMachineEvent;
using processing::ScreenshotStateMachine;
using processing::SourceLoadingChange;
using Kind = PhotosLoadingChange::Kind;

namespace {

const QString startupExitReason = QStringLiteral("startup iCloud fetch exited before the first live batch arrived");

} // namespace

// Expects a session that fetchPhotosIfEnabled has already opened. The startup fetch has to end
// before Load All is considered, because both drive the same loading state and the same paging
// position in the photos service.
QCoro::Task<> ScreenshotLibrary::runLivePhotosFetch(quint64 fetchSessionID, PhotosImportCoordinator& coordinator,
                                                    QPointer<ScreenshotStateMachine> stateMachine,
                                                    CancellationToken token) {
    // Either object can be destroyed while this coroutine is suspended. A QPointer becomes null
    // then, so both are tested after the await and before a member or the coordinator reference is
    // used again.
    const QPointer self(this);
    const QPointer guardedCoordinator(&coordinator);
    PhotosLog::debug(QStringLiteral("fetchPhotosIfEnabled: Photos library enabled and authorized - fetching screenshots"));
    auto fetching = fetchPhotosLibraryScreenshots(coordinator, fetchSessionID, stateMachine, token);
    co_await std::move(fetching);
    // loadAllPhotosLibraryScreenshots sets this mark when it starts and leaves it set when it
    // aborts, which is how an interrupted walk gets picked up here. The self test must stay first,
    // since the last operand reads a member.
    if (!self || !guardedCoordinator || !m_dependencies.photosLibrary->hasPendingLoadAll()) co_return;
    if (!isPhotosFetchSessionCurrent(fetchSessionID, token)) {
        PhotosLog::debug(QStringLiteral("fetchPhotosIfEnabled: Session invalidated before pending Load All resume"));
        co_return;
    }
    PhotosLog::debug(QStringLiteral("fetchPhotosIfEnabled: Resuming pending Load All after startup fetch"));
    auto loadingAll = loadAllPhotosLibraryScreenshots(coordinator, stateMachine, token);
    co_await std::move(loadingAll);
}

// Brackets the whole fetch between beginStartupFetch and endStartupFetch. An exit taken while the
// library still exists goes through leave(), or the loading state and the startup search lock
// would stay as set here.
QCoro::Task<> ScreenshotLibrary::fetchPhotosLibraryScreenshots(PhotosImportCoordinator& coordinator,
                                                               quint64 fetchSessionID,
                                                               QPointer<ScreenshotStateMachine> stateMachine,
                                                               CancellationToken token) {
    const QPointer self(this);
    const auto photos = m_dependencies.photosLibrary;
    setPhotosLoadingState(PhotosLoadingChange::of(Kind::beginStartupFetch));
    if (stateMachine) stateMachine->lockStartupSearch();
    // Captures a bare this, so call it only where self is known to be alive. The search is
    // unlocked here just when no first batch arrived; after one has, trackStartupSearchBatch has
    // been given the ids and the lock is left alone.
    const auto leave = [this, stateMachine] {
        setPhotosLoadingState(PhotosLoadingChange::of(Kind::endStartupFetch));
        if (stateMachine && !hasReceivedStartupPhotosBatch()) stateMachine->unlockStartupSearch(startupExitReason);
    };
    if (!photos->isEnabled()) {
        PhotosLog::debug(QStringLiteral("fetchPhotosLibraryScreenshots: Photos library not enabled, skipping"));
        leave();
        co_return;
    }
    if (!isPhotosFetchSessionCurrent(fetchSessionID, token)) {
        PhotosLog::debug(QStringLiteral("fetchPhotosLibraryScreenshots: Session invalidated before fetch start"));
        leave();
        co_return;
    }

    // Has to finish before hasLoadedAll is read below: the repair may clear that mark, and the
    // mark decides both the day range and whether this counts as an initial load.
    auto repairing = repairStaleICloudPaginationState();
    co_await std::move(repairing);
    if (!self) co_return;
    const bool hasLoadedAll = photos->hasLoadedAll();
    setPhotosLoadingState(PhotosLoadingChange::setLoadedAll(hasLoadedAll));
    setPhotosLoadingState(PhotosLoadingChange::setInitialLoad(!hasLoadedAll));
    // With everything loaded earlier, the first load counts as complete before the fetch begins.
    // Otherwise that waits until the fetch has been finalized.
    if (hasLoadedAll) setPhotosLoadingState(PhotosLoadingChange::of(Kind::completeFirstLoad));
    const int dayLimit = hasLoadedAll ? PhotosProviderLibraryService::allDays : int(defaultPhotosLoadDays);
    PhotosLog::debug(QStringLiteral("fetchPhotosLibraryScreenshots: Starting progressive fetch up to %1 days (hasLoadedAll=%2)")
                         .arg(dayLimit)
                         .arg(booleanText(hasLoadedAll)));
    if (stateMachine) {
        stateMachine->applySourceLoadingChange(SourceLoadingChange::setFetchingTrue);
        if (!hasLoadedAll) stateMachine->applySourceLoadingChange(SourceLoadingChange::setInitialWindowTrue);
        stateMachine->presentCurrentStatus();
        // The maximum keeps progress from moving backwards. If the machine already expects 500
        // sources and the library holds 320, it stays at 500; if it expects 0, it rises to 320.
        stateMachine->setTotalExpectedSourceCount(std::max<qint64>(stateMachine->totalExpectedSourceCount(), m_photosLibraryCount));
        stateMachine->setSessionFetchedSourceCount(std::max<qint64>(stateMachine->sessionFetchedSourceCount(), m_photosLibraryCount));
        stateMachine->refreshLoadingProgress();
    }

    // Everything a batch needs to recognize its own run travels in this value. The coordinator
    // goes in as a QPointer, so a batch that arrives after its destruction sees null instead of a
    // dangling reference.
    const PhotosFetchRun run{fetchSessionID, stateMachine, dayLimit, QPointer(&coordinator), token};
    auto fetching = photos->fetchScreenshotsProgressively(
        dayLimit,
        [self, run](PhotosProviderLibraryService::Screenshots batch, int batchNumber, int loadedDays,
                    bool canLoadMore) -> QCoro::Task<> {
            if (!self) co_return;
            auto applying = self->applyPhotosFetchBatch(run, std::move(batch), batchNumber, loadedDays, canLoadMore);
            co_await std::move(applying);
        },
        token);
    co_await std::move(fetching);
    if (!self) co_return;

    // A superseded run must not finalize, because the counts, the cache and the loading flags may
    // already belong to a newer session. It still passes through the two closing calls at the end.
    if (!isPhotosFetchSessionCurrent(fetchSessionID, token)) {
        PhotosLog::debug(QStringLiteral("fetchPhotosLibraryScreenshots: Session invalidated before finalization"));
    } else {
        setPhotosLoadingState(PhotosLoadingChange::setCanLoadMore(photos->hasMoreToLoad() && !hasLoadedAllPhotos()));
        syncPhotosCountsWithStateMachine(QStringLiteral("fetchPhotosLibraryScreenshots"), stateMachine, std::nullopt);
        PhotosLog::debug(QStringLiteral("fetchPhotosLibraryScreenshots: Progressive fetch complete, total photos: %1")
                             .arg(m_photosLibraryCount));
        // Must be cleared before finishPhotosSourceLoadingIfIdle runs, since that method returns
        // at once while initialLoad is set.
        setPhotosLoadingState(PhotosLoadingChange::setInitialLoad(false));
        setPhotosLoadingState(PhotosLoadingChange::of(Kind::completeFirstLoad));
        // A library with nothing in its first windows (empty, or only older screenshots) follows its
        // changes too: the first screenshot saved into it must arrive.
        startObservingPhotosLibrary();
        if (stateMachine) {
            stateMachine->applySourceLoadingChange(SourceLoadingChange::setInitialWindowFalse);
            stateMachine->applySourceLoadingChange(SourceLoadingChange::setFetchingFalse);
            stateMachine->refreshStatusIfActive();
        }
        // Uses the value read before the fetch, so a run over all days ends with the mark set even
        // if the mark changed in the meantime.
        if (hasLoadedAll) photos->setHasLoadedAll(true);
        auto caching = cachePhotosForInstantStartup();
        co_await std::move(caching);
        if (!self) co_return;
        photos->imageLoader().clearThumbnailCache();
    }
    finishPhotosSourceLoadingIfIdle(stateMachine);
    leave();
}

// Takes its arguments by value so that the coroutine frame owns them across the await at the end.
// The library's in-memory state and the state machine are updated without suspending; only the
// removal of cache rows waits.
QCoro::Task<> ScreenshotLibrary::applyPhotosFetchBatch(PhotosFetchRun run, std::vector<ScreenshotSource> batch,
                                                       int batchNumber, int loadedDays, bool canLoadMore) {
    const QString prefix = QStringLiteral("Batch %1: ").arg(batchNumber);
    if (!run.coordinator || !isPhotosFetchSessionCurrent(run.session, run.token)) {
        PhotosLog::debug(prefix + QStringLiteral("Ignoring stale iCloud fetch session"));
        co_return;
    }
    PhotosImportCoordinator& coordinator = *run.coordinator;
    const QDateTime cutoff = m_dependencies.photosLibrary->currentDateCutoff();
    const ScreenshotSourceSet added = mergeFetchedPhotosAssets(batch);
    // Pruning compares one batch with everything newer than loadedDays, so it is asked for batch 1
    // alone. It follows the merge, and photos that were just added are in the batch themselves and
    // cannot become candidates.
    const QStringList pruned = batchNumber == 1 ? pruneStaleCachedRecentAssets(batch, loadedDays) : QStringList();
    setPhotosLoadingState(PhotosLoadingChange::setCanLoadMore(canLoadMore));
    setPhotosLoadedDays(loadedDays);
    setPhotosLoadedSince(cutoff);
    const QString context = QStringLiteral("fetchPhotosLibraryScreenshots batch %1").arg(batchNumber);
    syncPhotosCountsWithStateMachine(context, run.stateMachine, std::nullopt);
    // One count serves the whole run: the handle stays non-null after its task ends, and
    // invalidatePhotosFetchSession or a restart clears it for the next session.
    if (!coordinator.totalCountTask) startPhotosLibraryTotalCountRefresh(run.dayLimit, run.stateMachine, run.session);
    PhotosLog::debug(prefix + QStringLiteral("Loaded %1 photos (%2 new), total: %3, days: %4")
                                  .arg(batch.size())
                                  .arg(added.size())
                                  .arg(m_photosLibraryCount)
                                  .arg(loadedDays));

    const QPointer<ScreenshotStateMachine> machine = run.stateMachine ? run.stateMachine : stateMachine();
    // Collects the new assets that the startup search still has to wait for. If A, B and C are
    // new, A is already processed and B has a known embedding, only C is inserted. The ledger is
    // read before routing, so it shows the state before these assets were handed on.
    QSet<QString> firstUnprocessed;
    if (batchNumber == 1 && machine) {
        setPhotosLoadingState(PhotosLoadingChange::of(Kind::markStartupBatchReceived));
        const processing::ScreenshotWorkLedger& ledger = machine->workLedger();
        for (const ScreenshotSource& source : added) {
            const QString id = source.id();
            if (!ledger.processedAssetIDs.contains(id) && !ledger.knownEmbeddingIDs.contains(id)) firstUnprocessed.insert(id);
        }
    }
    coordinator.routeAssetsToStateMachine(added, batchNumber, run.stateMachine, context);
    if (batchNumber == 1) {
        if (machine) machine->trackStartupSearchBatch(firstUnprocessed);
        // Observation begins with the first batch instead of waiting for the whole range.
        // Finalization calls this again, so the method has to accept a repeated call.
        startObservingPhotosLibrary();
    }

    // From here on the code uses locals and no members, because the library may be destroyed while
    // the removal is suspended. The photos have already left memory, so a failed removal leaves
    // rows behind in the cache but does not undo the prune.
    if (pruned.isEmpty()) co_return;
    const qsizetype count = pruned.size();
    const auto store = m_dependencies.persistence;
    try {
        auto removing = store->removeCachedPhotosAssets(pruned);
        co_await std::move(removing);
        PhotosLog::debug(prefix + QStringLiteral("Removed %1 stale recent Photos row(s) from photos_cache").arg(count));
    } catch (const std::exception& error) {
        PhotosLog::error(prefix + QStringLiteral("Failed to remove stale recent Photos cache rows: ") + describe(error));
    }
}

// Checks the loaded-all mark against the real oldest screenshot. With 730 loaded days and an
// oldest screenshot from 1000 days ago, the window starts after that screenshot and the mark is
// cleared; with one from 400 days ago it stands. An empty library gives no date and changes
// nothing.
QCoro::Task<> ScreenshotLibrary::repairStaleICloudPaginationState() {
    const QPointer self(this);
    const auto photos = m_dependencies.photosLibrary;
    if (!photos->hasLoadedAll()) co_return;
    const int loadedDays = photos->loadedDays();
    // The lookup runs on the pool and captures the service, not this, so it does not depend on the
    // library staying alive.
    auto finding = runOn(Executor::pool(), [photos] { return photos->earliestScreenshotDate(); });
    const std::optional<QDateTime> earliest = co_await std::move(finding);
    if (!self || !earliest) co_return;
    // The loaded days do not reach back to the oldest screenshot: the loaded-all mark is stale.
    if (calendarDaysAgo(std::max(loadedDays, 0)) <= *earliest) co_return;
    PhotosLog::warning(QStringLiteral("Repairing stale iCloud pagination state: loaded-all was true with only %1 loaded day(s), "
                                      "but earliest screenshot is %2")
                           .arg(loadedDays)
                           .arg(logDate(*earliest)));
    photos->setHasLoadedAll(false);
    // Clearing the pending mark as well keeps runLivePhotosFetch from going straight on to a Load
    // All after the repair; older screenshots become reachable through canLoadMore instead.
    photos->setPendingLoadAll(false);
    setPhotosLoadingState(PhotosLoadingChange::setLoadedAll(false));
    setPhotosLoadingState(PhotosLoadingChange::setCanLoadMore(true));
    setPhotosLoadingState(PhotosLoadingChange::setInitialLoad(false));
}

// Counts on the pool and reports back only if the session is still current. The state machine
// given at the start may be gone by then, in which case the library's own one is used.
void ScreenshotLibrary::startPhotosLibraryTotalCountRefresh(int dayLimit, QPointer<ScreenshotStateMachine> stateMachine,
                                                            quint64 fetchSessionID) {
    PhotosImportCoordinator& coordinator = photosImportCoordinator();
    if (coordinator.totalCountTask) coordinator.totalCountTask->cancel();
    // Kept after it ends, so later batches of the same fetch do not count again.
    coordinator.totalCountTask = TaskHandle::start([self = QPointer(this), photos = m_dependencies.photosLibrary, dayLimit,
                                                    stateMachine, fetchSessionID](CancellationToken token) -> QCoro::Task<> {
        auto counting = runOn(Executor::pool(), [photos, dayLimit] { return photos->countScreenshots(dayLimit); });
        const std::int64_t count = co_await std::move(counting);
        if (!self || !self->isPhotosFetchSessionCurrent(fetchSessionID, token)) co_return;
        const QPointer<ScreenshotStateMachine> machine = stateMachine ? stateMachine : self->stateMachine();
        if (!machine) {
            PhotosLog::warning(QStringLiteral("startPhotosLibraryTotalCountRefresh: Count refresh completed without a state machine"));
            co_return;
        }
        // The count covers dayLimit days, while memory can hold older photos too. With 120 counted
        // and 150 in memory the total becomes 150, so it never falls below what is already held.
        const qint64 total = std::max<qint64>(count, self->photosLibraryCount());
        self->syncPhotosCountsWithStateMachine(QStringLiteral("fetchPhotosLibraryScreenshots total-count refresh"), machine, total);
        machine->refreshLoadingProgress();
        PhotosLog::debug(QStringLiteral("Total Photos library screenshots available: %1").arg(total));
    });
}

// Returns only what m_assets did not contain, which is what callers route to processing. With A
// and B held and a batch of B and C, it returns C, while both B and C enter the known ids. When
// nothing is new, the asset list is neither sorted nor set again.
ScreenshotSourceSet ScreenshotLibrary::mergeFetchedPhotosAssets(const std::vector<ScreenshotSource>& sources) {
    // Receives the unfiltered list, so photos already in m_assets reach it too; the filter below
    // would drop them.
    reprocessRewrittenPhotos(sources);
    ScreenshotSourceSet incoming;
    for (const ScreenshotSource& source : sources) incoming.append(source);
    ScreenshotSourceSet added;
    for (const ScreenshotSource& source : incoming) {
        if (!m_assets.contains(source)) added.append(source);
    }
    if (!added.isEmpty()) {
        ScreenshotSourceSet merged = m_assets;
        for (const ScreenshotSource& source : added) merged.append(source);
        setAssets(sortedNewestFirst(merged));
    }
    QSet<QString> known = m_knownPhotosAssetIds;
    for (const ScreenshotSource& source : incoming) known.insert(source.id());
    setKnownPhotosAssetIds(std::move(known));
    return added;
}

// Removes photos that the cache brought back but the live library no longer has. With days at 30
// and a batch of A and B, a held photo C from 10 days ago is a candidate, while D from 90 days ago
// lies outside the window. Photos without a creation date are passed over.
QStringList ScreenshotLibrary::pruneStaleCachedRecentAssets(const std::vector<ScreenshotSource>& firstBatch, int days) {
    if (days < 1) return {};
    QSet<QString> batchIds;
    for (const ScreenshotSource& source : firstBatch) {
        if (source.photosAsset()) batchIds.insert(source.id());
    }
    // An empty batch prunes nothing: with no live photo to compare against, every recent cached
    // photo would become a candidate.
    if (batchIds.isEmpty()) return {};
    const QDateTime cutoff = calendarDaysAgo(days);
    QSet<QString> candidates;
    for (const ScreenshotSource& source : std::as_const(m_assets)) {
        const PhotosAsset* photo = source.photosAsset();
        if (photo && photo->creationDate && *photo->creationDate >= cutoff && !batchIds.contains(photo->id())) {
            candidates.insert(photo->id());
        }
    }
    if (candidates.isEmpty()) return {};
    // Absence from the batch is only a hint, so each candidate is looked up before removal.
    // Confirmed ids then leave the assets, the known ids and the state machine together, to keep
    // the three in agreement.
    const QSet<QString> missing = confirmMissingPhotosAssetIDs(candidates);
    if (missing.isEmpty()) return {};
    removeAssetsWithIds(missing);
    setKnownPhotosAssetIds(m_knownPhotosAssetIds - missing);
    if (const QPointer<ScreenshotStateMachine> machine = stateMachine()) {
        machine->handle(ScreenshotMachineEvent::screenshotsDeleted(missing));
    }
    PhotosLog::debug(QStringLiteral("Pruned %1 stale cached recent Photos asset(s) missing from the first live batch").arg(missing.size()));
    QStringList localIdentifiers;
    // Asset ids carry a prefix that the cache rows do not use, so it is cut off before the list
    // goes to removeCachedPhotosAssets.
    for (const QString& id : missing) localIdentifiers.append(id.mid(PhotosAsset::idPrefix.size()));
    return localIdentifiers;
}

// Clears the machine's fetching marks unless an initial load or a paging step is still under way,
// since those clear the marks themselves when they end.
void ScreenshotLibrary::finishPhotosSourceLoadingIfIdle(QPointer<ScreenshotStateMachine> stateMachine) {
    if (m_photosLoadingState.initialLoad || !stateMachine) return;
    if (m_photosLoadingState.pagination.phase != PhotosLoadingState::PaginationPhase::Case::idle) return;
    stateMachine->applySourceLoadingChange(SourceLoadingChange::setInitialWindowFalse);
    stateMachine->applySourceLoadingChange(SourceLoadingChange::setFetchingFalse);
    stateMachine->refreshStatusIfActive();
}

// Writes the photos of the whole asset list, not just the latest batch. An empty list returns
// early and leaves the existing rows untouched.
QCoro::Task<> ScreenshotLibrary::cachePhotosForInstantStartup() {
    const QList<PhotosAsset> snapshots = photosSnapshots(m_assets);
    if (snapshots.isEmpty()) co_return;
    const qsizetype count = snapshots.size();
    const auto store = m_dependencies.persistence;
    try {
        auto writing = store->cachePhotosAssets(snapshots);
        co_await std::move(writing);
        PhotosLog::debug(QStringLiteral("Cached %1 photos for instant startup").arg(count));
    } catch (const std::exception& error) {
        PhotosLog::error(QStringLiteral("Failed to cache photos: ") + describe(error));
    }
}

QCoro::Task<> ScreenshotLibrary::cachePhotosMetadataBatch(QList<PhotosAsset> snapshots, QString context) {
    if (snapshots.isEmpty()) co_return;
    // Read before the list is moved into the store, after which its size could no longer be relied
    // on for the log line.
    const qsizetype count = snapshots.size();
    const auto store = m_dependencies.persistence;
    try {
        auto writing = store->cachePhotosAssets(std::move(snapshots));
        co_await std::move(writing);
        PhotosLog::debug(context + QStringLiteral(": Cached %1 Photos metadata row(s) for resume").arg(count));
    } catch (const std::exception& error) {
        PhotosLog::error(context + QStringLiteral(": Failed to cache Photos metadata batch: ") + describe(error));
    }
}

} // namespace glimmerdeck::sources
