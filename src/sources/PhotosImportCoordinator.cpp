/*
 * Routes batches of Photos screenshots to the state machine and paces the fetch that produces
 * them. A batch is filtered against the machine's work ledger and then split: most direct work
 * goes on at once, while possible rekeys are reserved in the ledger, queued, and taken in turn by
 * a single validation loop, which sends on what its preflight did not migrate. The ledger is the
 * state shared by routing, validation and pacing, so each reservation must be released by
 * validation or by withdrawal. Coroutines recheck their weak pointers after an await, because the
 * coordinator or the machine may be gone by then.
 */
#include "sources/PhotosImportCoordinator.h"

#include "core/Executor.h"
#include "processing/ProcessingPreflightResult.h"
#include "processing/ProcessingPreflightSnapshot.h"
#include "processing/ScreenshotMachineEvent.h"
#include "processing/ScreenshotStateMachine.h"
#include "processing/ScreenshotWorkLedger.h"
#include "sources/PhotosLog.h"
#include "sources/PhotosProviderLibraryService.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace glimmerdeck::sources {

using processing::ScreenshotAssetSet;
using processing::ScreenshotMachineEvent;
using processing::ScreenshotStateMachine;
using processing::ScreenshotWorkLedger;

namespace {

// Takes the addresses of the slots because the elements of an initializer list are const copies; a
// list of handles could be cancelled but the slots would not be emptied. Empty slots are skipped.
void cancelAndClear(std::initializer_list<std::shared_ptr<TaskHandle>*> slots) {
    for (std::shared_ptr<TaskHandle>* slot : slots) {
        if (*slot) (*slot)->cancel();
        slot->reset();
    }
}

// A screenshot held for validation is in both collections and so counts twice: 12 held ones alone
// give 24, which is above the limit of 23, while 11 give 22 and let the fetch go on.
std::size_t backlog(const ScreenshotWorkLedger& ledger) {
    return ledger.pendingAssets.size() + static_cast<std::size_t>(ledger.pendingOrProcessingIDs.size());
}

} // namespace

// A null clock is replaced by the system clock, so m_clock is used without a check; null settings
// are kept and read as import off.
PhotosImportCoordinator::PhotosImportCoordinator(Library library, Dependencies dependencies)
    : changeObserver(std::move(dependencies.changeObserver)),
      m_library(std::move(library)),
      m_settings(std::move(dependencies.settings)),
      m_clock(dependencies.clock ? std::move(dependencies.clock) : Clock::system()) {}

PhotosImportCoordinator::~PhotosImportCoordinator() {
    // Waits for a change call under way, which still uses this object.
    if (changeObserver) changeObserver->unregisterChangeObserver(*this);
    // Copies of the handles are enough here, since the slots themselves go with the object.
    for (const auto& task : {cleanupTask, fetchTask, totalCountTask, observationTask, deletionCleanupTask,
                             m_fingerprintValidationTask}) {
        if (task) task->cancel();
    }
}

// The weak pointer is tested when the posted call runs, so a change that was posted before the
// coordinator's destruction does nothing after it.
void PhotosImportCoordinator::photoLibraryDidChange() {
    Executor::mainThread().post([self = QPointer(this)] {
        if (self) self->m_library.handlePhotosLibraryChange();
    });
}

int PhotosImportCoordinator::routeAssetsToStateMachine(const library::ScreenshotSourceSet& assets, int batchNumber,
                                                       QPointer<ScreenshotStateMachine> stateMachine,
                                                       const QString& context) {
    if (assets.isEmpty()) return 0;
    ScreenshotAssetSet all;
    for (const auto& asset : assets) all.append(asset);
    const QString count = QString::number(all.size());
    const QPointer<ScreenshotStateMachine> machine = stateMachine ? stateMachine : m_library.stateMachine();
    if (!machine) {
        PhotosLog::warning(context + QStringLiteral(": ") + count + QStringLiteral(" screenshots loaded but no state machine"));
        return 0;
    }

    // Gets the whole batch, before the filter below, so already processed screenshots are passed
    // on too.
    machine->trackResumeCandidates(all);
    // No slot keeps this handle, so cancelAllWork does not cancel the task. It carries its own
    // copy of the batch and a weak pointer to the machine.
    TaskHandle::start([machine, all](CancellationToken) -> QCoro::Task<> {
        if (machine) co_await machine->recordMissingAssetDates(all);
    });

    ScreenshotWorkLedger& ledger = machine->workLedger();
    ScreenshotAssetSet unprocessed;
    for (const auto& asset : all) {
        const QString id = asset.id();
        // Being in either set is enough to be dropped; validate adds migrated ids to both, so they
        // are skipped here when they come round again.
        if (!ledger.processedAssetIDs.contains(id) && !ledger.knownEmbeddingIDs.contains(id)) unprocessed.append(asset);
    }
    if (const std::size_t skipped = all.size() - unprocessed.size(); skipped > 0) {
        PhotosLog::debug(context + QStringLiteral(": Skipped ") + QString::number(skipped) +
                         QStringLiteral(" already-processed screenshots"));
    }
    if (unprocessed.isEmpty()) {
        PhotosLog::debug(context + QStringLiteral(": All ") + count + QStringLiteral(" screenshots already processed by ID"));
        return 0;
    }

    // Each screenshot is judged only once, because the check also records its id. If A and B share
    // a new fingerprint, A comes first, finds nobody and goes direct, while B finds A and is held;
    // asking about A a second time would find B.
    ScreenshotAssetSet possibleRekeys;
    for (const auto& asset : unprocessed) {
        if (isPossibleRekey(asset, ledger)) possibleRekeys.append(asset);
    }
    ScreenshotAssetSet direct;
    for (const auto& asset : unprocessed) {
        if (!possibleRekeys.contains(asset.id())) direct.append(asset);
    }
    // Reserving comes first, so the ledger already shows the held ids when the machine handles the
    // direct batch.
    if (!possibleRekeys.isEmpty()) queueForValidation(possibleRekeys, batchNumber, *machine, context);
    if (!direct.isEmpty()) machine->handle(ScreenshotMachineEvent::iCloudBatchDetected(direct, batchNumber));
    PhotosLog::debug(context + QStringLiteral(": Queued ") + QString::number(unprocessed.size()) +
                     QStringLiteral(" screenshot(s) for iCloud processing (") + QString::number(possibleRekeys.size()) +
                     QStringLiteral(" possible rekey(s) require content validation)"));
    // Covers both groups, including possible rekeys that queueForValidation passes over because
    // they are already pending.
    return static_cast<int>(unprocessed.size());
}

bool PhotosImportCoordinator::isPossibleRekey(const library::ScreenshotSource& asset, const ScreenshotWorkLedger& ledger) {
    const library::PhotosAsset* photo = asset.photosAsset();
    if (!photo) return false;
    const QString id = asset.id();
    const QString fingerprint = photo->revisionToken();
    QSet<QString>& routed = m_routedAssetIDsByMetadataFingerprint[fingerprint];
    // The screenshot's own id is ignored, so routing the same one twice does not by itself make it
    // a possible rekey.
    const bool sharesFingerprint =
        std::any_of(routed.cbegin(), routed.cend(), [&](const QString& routedID) { return routedID != id; });
    routed.insert(id);
    return sharesFingerprint || ledger.knownMetadataFingerprints.contains(fingerprint);
}

void PhotosImportCoordinator::queueForValidation(const ScreenshotAssetSet& possibleRekeys, int batchNumber,
                                                 ScreenshotStateMachine& stateMachine, const QString& context) {
    // Reservations sit in the remembered machine's ledger, so they must be withdrawn before the
    // pointer changes; afterwards they would be looked for in the wrong ledger.
    if (m_fingerprintValidationStateMachine != &stateMachine) cancelFingerprintValidation();
    m_fingerprintValidationStateMachine = &stateMachine;

    ScreenshotWorkLedger& ledger = stateMachine.workLedger();
    ScreenshotAssetSet kept;
    for (const auto& asset : possibleRekeys) {
        const QString id = asset.id();
        // Ids already pending are left to whoever entered them. Taking them into this request
        // would let a later withdrawal remove entries it did not make.
        if (ledger.pendingOrProcessingIDs.contains(id) || ledger.pendingAssets.contains(id)) continue;
        ledger.pendingOrProcessingIDs.insert(id);
        ledger.pendingAssets.append(asset);
        kept.append(asset);
    }
    if (kept.isEmpty()) return;
    m_fingerprintValidationRequests.push_back({std::move(kept), batchNumber, context});
    // A running loop looks at the queue again after each request and finds the new one itself; a
    // second loop would overwrite the active set.
    if (!m_fingerprintValidationTask) startValidationLoop();
}

void PhotosImportCoordinator::startValidationLoop() {
    const std::uint64_t loopID = ++m_validationLoopID;
    m_fingerprintValidationTask = TaskHandle::start([self = QPointer(this), loopID](CancellationToken token) {
        return runValidationLoop(self, loopID, std::move(token));
    });
}

QCoro::Task<> PhotosImportCoordinator::runValidationLoop(QPointer<PhotosImportCoordinator> self, std::uint64_t loopID,
                                                         CancellationToken token) {
    while (self && !token.isCancelled() && !self->m_fingerprintValidationRequests.empty()) {
        // Taken out of the queue before the await, during which the queue may grow or be cleared.
        FingerprintValidationRequest request = std::move(self->m_fingerprintValidationRequests.front());
        self->m_fingerprintValidationRequests.pop_front();
        // The request has left the queue, so this set is what tells cancelFingerprintValidation
        // which ids to release for it.
        self->m_activeFingerprintValidationAssetIDs = processing::assetIdSet(request.assets);
        co_await validate(self->m_fingerprintValidationStateMachine, self->m_settings, std::move(request), token);
        // After a withdrawal the active set is no longer this loop's.
        if (self && !token.isCancelled()) self->m_activeFingerprintValidationAssetIDs.clear();
    }
    // Suppose loop 1 is withdrawn and a new request starts loop 2: when loop 1 ends it sees 2, not
    // 1, and keeps its hands off the handle. When the ids match, clearing the handle lets
    // queueForValidation start the next loop.
    if (self && self->m_fingerprintValidationTask && self->m_validationLoopID == loopID) {
        self->m_fingerprintValidationTask.reset();
    }
}

// Static and given all it needs by value, so it can finish a chunk after the coordinator is gone.
QCoro::Task<> PhotosImportCoordinator::validate(QPointer<ScreenshotStateMachine> stateMachine,
                                                std::shared_ptr<Settings> settings,
                                                FingerprintValidationRequest request, CancellationToken token) {
    const std::vector<library::ScreenshotSource> assets(request.assets.begin(), request.assets.end());
    // With a chunk size of 12, a request of 30 screenshots runs as 12, 12 and 6; cancellation is
    // looked at between chunks.
    for (std::size_t start = 0; start < assets.size() && !token.isCancelled(); start += validationChunkSize) {
        // A machine that is gone took the request's reservations with its ledger.
        if (!stateMachine) co_return;
        ScreenshotAssetSet chunk;
        for (std::size_t index = start; index < std::min(assets.size(), start + validationChunkSize); ++index) {
            chunk.append(assets[index]);
        }
        const QSet<QString> chunkIDs = processing::assetIdSet(chunk);
        ScreenshotWorkLedger& ledger = stateMachine->workLedger();
        // Only the pending entry goes now. The ids stay in pendingOrProcessingIDs until the result
        // is in, so the chunk remains reserved during the await.
        ledger.pendingAssets.removeIds(chunkIDs);
        processing::ProcessingPreflightSnapshot snapshot;
        // The chunk's ids are subtracted from these three sets because its own reservation would
        // otherwise show up in the snapshot as work already under way.
        snapshot.processedAssetIDs = ledger.processedAssetIDs - chunkIDs;
        snapshot.knownEmbeddingIDs = ledger.knownEmbeddingIDs - chunkIDs;
        snapshot.pendingOrProcessingIDs = ledger.pendingOrProcessingIDs - chunkIDs;
        snapshot.skipListAssetIDs = ledger.skippedAssets->snapshot();
        snapshot.isInitialLoadComplete = true; // asks for the content-fingerprint checks
        snapshot.isPhotosLibraryEnabled = isPhotosLibraryEnabledSetting(settings.get());

        auto preflight = stateMachine->processingRunner().preflight(processing::assetList(chunk), std::move(snapshot), token);
        const processing::ProcessingPreflightResult result = co_await std::move(preflight);
        if (!stateMachine) co_return;

        // Recorded and released even when cancelled meanwhile: the moves have happened.
        ScreenshotWorkLedger& after = stateMachine->workLedger();
        const QSet<QString> migrated(result.migratedProcessedAssetIds.cbegin(), result.migratedProcessedAssetIds.cend());
        if (!migrated.isEmpty()) stateMachine->processingRetryController().removeAssets(migrated);
        for (const QString& id : result.migratedProcessedAssetIds) {
            after.processedAssetIDs.insert(id);
            after.knownEmbeddingIDs.insert(id);
            after.pendingOrProcessingIDs.remove(id);
            stateMachine->markResumeAssetCompleted(id);
        }
        // Releases the whole chunk, migrated or not, and must come before the event below, which
        // offers the remaining screenshots as new work while their ids would still look reserved.
        after.pendingOrProcessingIDs -= chunkIDs;
        // After a cancellation the migrations stay recorded, but the rest of the chunk is not sent
        // on.
        if (token.isCancelled()) co_return;

        if (!result.assetsToProcess.isEmpty()) {
            ScreenshotAssetSet remaining;
            for (const auto& asset : result.assetsToProcess) remaining.append(asset);
            stateMachine->handle(ScreenshotMachineEvent::iCloudBatchDetected(std::move(remaining), request.batchNumber));
        }
        if (result.migratedCount >= 1) {
            PhotosLog::debug(request.context + QStringLiteral(": Migrated ") + QString::number(result.migratedCount) +
                             QStringLiteral(" rekeyed screenshot(s) after content validation"));
        }
        if (stateMachine) {
            stateMachine->refreshStartupSearchLock(QStringLiteral("possible iCloud rekeys finished content validation"));
        }
    }
}

void PhotosImportCoordinator::cancelFingerprintValidation() {
    if (m_fingerprintValidationTask) m_fingerprintValidationTask->cancel();
    // Emptying the handle at once lets the next queued request start a fresh loop without waiting
    // for the cancelled one to end.
    m_fingerprintValidationTask.reset();
    // The ids must be collected, and released through the remembered machine, before the fields
    // holding them are cleared below.
    QSet<QString> reserved = m_activeFingerprintValidationAssetIDs;
    for (const auto& request : m_fingerprintValidationRequests) reserved.unite(processing::assetIdSet(request.assets));
    if (m_fingerprintValidationStateMachine && !reserved.isEmpty()) {
        ScreenshotWorkLedger& ledger = m_fingerprintValidationStateMachine->workLedger();
        ledger.pendingAssets.removeIds(reserved);
        ledger.pendingOrProcessingIDs -= reserved;
    }
    m_fingerprintValidationRequests.clear();
    m_activeFingerprintValidationAssetIDs.clear();
    m_fingerprintValidationStateMachine = nullptr;
}

QCoro::Task<bool> PhotosImportCoordinator::waitForProcessingHeadroom(QPointer<ScreenshotStateMachine> stateMachine,
                                                                     quint64 fetchSessionID, CancellationToken token) {
    // Awaits below may outlive the coordinator: nothing of it is used once it is gone.
    const QPointer self(this);
    const std::shared_ptr<Clock> clock = m_clock;
    const QPointer<ScreenshotStateMachine> machine = stateMachine ? stateMachine : m_library.stateMachine();
    const auto isCurrent = [&] { return self && !token.isCancelled() && self->isFetchSessionCurrent(fetchSessionID); };
    // A backlog of 23 passes and 24 waits. The session is checked again each round, so an
    // invalidated fetch stops waiting even if the backlog never shrinks.
    while (machine && isCurrent() && backlog(machine->workLedger()) > maxProcessingBacklog) {
        try {
            co_await clock->sleep(headroomPollInterval, token);
        } catch (const CancellationError&) {
            // Ends the round; the check above sees the cancellation.
        }
    }
    // Without a machine there is nothing to wait for, and the answer depends on the session alone.
    co_return isCurrent();
}

bool PhotosImportCoordinator::isFetchSessionCurrent(quint64 sessionID) const {
    // Both switches are read afresh on each call, so turning import off in either place makes the
    // session stale even though its number is unchanged.
    return sessionID == fetchSessionID && m_library.isPhotosLibraryEnabled() &&
           isPhotosLibraryEnabledSetting(m_settings.get());
}

bool PhotosImportCoordinator::isPhotosLibraryEnabledSetting(const Settings* settings) {
    // An unset value counts as off, like missing settings.
    return settings && settings->boolValue(PhotosProviderLibraryService::enabledKey).value_or(false);
}

void PhotosImportCoordinator::cancelAllWork() {
    cancelAndClear({&cleanupTask, &fetchTask, &totalCountTask, &observationTask, &deletionCleanupTask});
    cancelFingerprintValidation();
    // From here on a screenshot is a possible rekey only through the ledger's fingerprints or
    // those of screenshots routed later.
    m_routedAssetIDsByMetadataFingerprint.clear();
}

void PhotosImportCoordinator::stopFetchingAndObserving() {
    cancelAndClear({&fetchTask, &observationTask, &deletionCleanupTask});
    cancelFingerprintValidation();
    m_routedAssetIDsByMetadataFingerprint.clear();
}

} // namespace glimmerdeck::sources
