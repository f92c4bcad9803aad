// Processing runs: batches taken from the queue, their main-thread tasks, and the outcome folded back
// into the ledger, the counters and the retry queues.
#include "processing/ScreenshotStateMachine.h"

#include "core/DiskFullReport.h"
#include "processing/ProcessingLog.h"

#include <QStringList>

namespace glimmerdeck::processing {

namespace Log = ProcessingLog;

// Runs queued screenshots in batches, one current run at a time, and folds each outcome back into
// the ledger. A batch leaves the queue, the state moves to processing, and processAssets replaces
// a running task, stamps a new token and starts a coroutine. That coroutine waits for renames and
// a reset barrier, filters the batch in a preflight and again afterwards, waits for the superseded
// run, calls the runner, applies the result and raises an event. The token is the shared key: a
// run that no longer holds it must not touch the in-flight batch. Under the memory brake assets
// stay queued.
void ScreenshotStateMachine::processAnyPendingAssets() {
    // A reference to the live queue: takeFirst below shortens it, so with 12 assets and a batch
    // size of 5 the log reports 7 remaining.
    ScreenshotAssetSet& pending = m_ledger->pendingAssets;
    if (isMemoryBrakeCritical()) {
        Log::warning(QStringLiteral("Memory brake: holding %1 pending assets while suspended").arg(pending.size()),
                     AppLogger::Category::appLifecycle);
        return;
    }
    if (pending.isEmpty()) {
        Log::debug(QStringLiteral(" DEBUG: processAnyPendingAssets - no pending assets"));
        return;
    }
    Log::debug(QStringLiteral(" DEBUG: processAnyPendingAssets called with %1 pending assets").arg(pending.size()));
    // Whatever the models' readiness: a run leaves out the vectors of a model that is not ready.
    const ScreenshotAssetSet batch = pending.takeFirst(m_dependencies.batchSize);
    Log::debug(QStringLiteral("StateMachine: Processing batch of %1 pending assets (%2 remaining)")
                   .arg(batch.size())
                   .arg(pending.size()));
    const bool initialLoadComplete = m_isInitialLoadComplete;
    const auto count = static_cast<std::int64_t>(batch.size());
    transition(initialLoadComplete ? State::processingBackground(count) : State::processingInitial(count));
    processAssets(batch, !initialLoadComplete);
}

// Accepts more assets than one batch holds: the first batch runs and the remainder is queued. With
// 12 assets and a batch size of 5, 5 run and 7 go to enqueueNewAssets. The caller sets the
// processing state beforehand, as this method does not.
void ScreenshotStateMachine::processAssets(const ScreenshotAssetSet& assets, bool isInitialProcessing) {
    if (isMemoryBrakeCritical()) {
        queueAssetsWhileSuspended(assets);
        return;
    }
    // Kept before superseding, which drops the member. The new run needs the handle to wait until
    // the old one has left the service.
    std::shared_ptr<TaskHandle> superseded = m_processingTask;
    // A library's worth of ids is gathered only when there is a run to supersede.
    supersedeActiveProcessing(m_processingTask ? assetIdSet(assets) : QSet<QString>());

    RunContext run;
    // The rest is a copy less the front, not the elements appended one by one.
    ScreenshotAssetSet rest = assets;
    run.batch = rest.takeFirst(m_dependencies.batchSize);
    m_ledger->pendingAssets.removeIds(assetIdSet(run.batch));
    enqueueNewAssets(rest);

    run.isInitialProcessing = isInitialProcessing;
    run.token = QUuid::createUuid();
    m_activeProcessingTaskToken = run.token;
    run.barrierTask = m_resetPersistenceBarrierTask;
    run.barrierToken = m_resetPersistenceBarrierTaskToken;
    run.supersededTask = std::move(superseded);
    markInFlightBatch(run.batch, run.token);
    m_processingTask = TaskHandle::start([self = QPointer(this), run = std::move(run)](CancellationToken cancel) {
        return performProcessingRun(self, run, std::move(cancel));
    });
}

// Takes the running batch out of service and returns how many assets went back to the queue.
// keepIds names assets the replacing run is about to take: with a, b and c in flight, b in keepIds
// and c already processed, a alone is queued again and the result is 1.
std::size_t ScreenshotStateMachine::supersedeActiveProcessing(const QSet<QString>& keepIds) {
    if (!m_processingTask) return 0;
    m_processingTask->cancel();
    m_processingTask = nullptr;
    // Cancelling is just a request, and the old coroutine may go on for a while. The new token
    // makes its later checks fail, even before a successor sets its own.
    m_activeProcessingTaskToken = QUuid::createUuid();
    ScreenshotWorkLedger& ledger = *m_ledger;
    std::size_t requeued = 0;
    // A processing-retry run hands its batch back to the retry controller.
    if (m_isProcessingRetryDispatchActive) {
        finishProcessingRetryDispatch();
    } else {
        for (const auto& asset : ledger.inFlightBatchAssets) {
            const QString id = asset.id();
            if (keepIds.contains(id) || ledger.processedAssetIDs.contains(id) || ledger.knownEmbeddingIDs.contains(id)) continue;
            if (ledger.pendingAssets.append(asset)) ++requeued;
        }
    }
    // Ids left in this set would make refilterAfterPreflight drop the same screenshots from a
    // later run.
    for (const auto& asset : ledger.inFlightBatchAssets) ledger.pendingOrProcessingIDs.remove(asset.id());
    ledger.inFlightBatchAssets.clear();
    return requeued;
}

void ScreenshotStateMachine::markInFlightBatch(const ScreenshotAssetSet& batch, const QUuid& token) {
    if (token == m_activeProcessingTaskToken) m_ledger->inFlightBatchAssets = batch;
}

// The token test keeps a superseded run that ends late from wiping its successor's batch. The ids
// in pendingOrProcessingIDs are not touched; they are released separately.
void ScreenshotStateMachine::clearInFlightBatch(const QUuid& token) {
    if (token == m_activeProcessingTaskToken) m_ledger->inFlightBatchAssets.clear();
}

// The answer can change while a run is suspended, when an asset is skipped or Photos is switched
// off, so it is asked again once results arrive.
bool ScreenshotStateMachine::isAssetEligibleForProcessing(const library::ScreenshotSource& asset) const {
    if (m_ledger->skippedAssets->contains(asset.id())) return false;
    return !asset.photosAsset() || isPhotosLibraryEnabled();
}

void ScreenshotStateMachine::queueAssetsWhileSuspended(const ScreenshotAssetSet& assets) {
    std::size_t appended = 0;
    for (const auto& asset : assets) {
        if (m_ledger->pendingAssets.append(asset)) ++appended;
    }
    Log::warning(QStringLiteral("Memory brake: queued %1 assets while suspended").arg(appended), AppLogger::Category::appLifecycle);
}

QCoro::Task<> ScreenshotStateMachine::recordAssetDates(const ScreenshotAssetSet& assets) {
    return storeAssetDates(unrecordedDates(assets, {}));
}

QList<library::AssetDateRecord> ScreenshotStateMachine::unrecordedDates(const ScreenshotAssetSet& assets,
                                                                        const QSet<QString>& recorded) {
    QList<library::AssetDateRecord> records;
    records.reserve(static_cast<qsizetype>(assets.size()));
    for (const auto& asset : assets) {
        QString id = asset.id();
        if (recorded.contains(id)) continue;
        records.append({std::move(id), asset.creationDate(),
                        asset.photosAsset() ? library::AssetDateRecord::SourceKind::photos
                                            : library::AssetDateRecord::SourceKind::folder});
    }
    return records;
}

// Failure to store dates does not stop a run: a cancellation is swallowed silently, since the runs
// test for it next, and another error is logged.
QCoro::Task<> ScreenshotStateMachine::storeAssetDates(QList<library::AssetDateRecord> records) {
    if (records.isEmpty()) co_return;
    try {
        co_await m_dependencies.persistence->recordAssetDates(std::move(records));
    } catch (const CancellationError&) {
    } catch (...) {
        Log::error(QStringLiteral("StateMachine: failed to record asset dates"), AppLogger::Category::appLifecycle);
    }
}

// Four ways to go stale: cancelled, replaced by a newer run, overtaken by a newer reset barrier,
// or caught by quiescing. The answer holds just until the next suspension, so the runs ask again
// after waiting.
bool ScreenshotStateMachine::isRunCurrent(const RunContext& run, const CancellationToken& cancel) const {
    return !cancel.isCancelled() && run.token == m_activeProcessingTaskToken &&
           run.barrierToken == m_resetPersistenceBarrierTaskToken && !isQuiescing();
}

// The parameters are taken by value so that they live in the coroutine frame across suspensions. A
// co_await gives other code a chance to destroy the machine, so the guarded pointer is tested
// after each one before it is used again.
QCoro::Task<> ScreenshotStateMachine::performProcessingRun(QPointer<ScreenshotStateMachine> self, RunContext run,
                                                           CancellationToken cancel) {
    if (!self) co_return;
    // A screenshot of the batch whose file is being renamed is processed under its new name.
    if (self->isFileRenamePending()) {
        ScreenshotAssetSet resolved = co_await self->resolvePendingFileRename(run.batch, run.token, cancel);
        if (!self) co_return;
        if (!self->isRunCurrent(run, cancel)) {
            self->clearInFlightBatch(run.token);
            co_return;
        }
        run.batch = std::move(resolved);
        self->markInFlightBatch(run.batch, run.token);
    }
    // A reset that was under way when this run was created has to finish first; the token test
    // then tells whether another one has begun since.
    if (run.barrierTask) co_await TaskHandle::finished(run.barrierTask);
    if (!self) co_return;
    if (!self->isRunCurrent(run, cancel)) {
        self->clearInFlightBatch(run.token);
        co_return;
    }
    co_await self->beginProcessingCheckpoint();
    if (!self) co_return;
    co_await self->recordAssetDates(run.batch);
    if (!self) co_return;
    if (!self->isRunCurrent(run, cancel)) {
        self->clearInFlightBatch(run.token);
        co_return;
    }
    Log::debug(QStringLiteral(" processAssets starting with %1 assets").arg(run.batch.size()));
    const ScreenshotWorkLedger& ledger = *self->m_ledger;
    // The preflight works off the main thread, so it gets copies of the ledger's sets. The ledger
    // may move on meanwhile; refilterAfterPreflight makes up for that.
    ProcessingPreflightSnapshot snapshot{ledger.processedAssetIDs,          ledger.knownEmbeddingIDs,
                                         ledger.pendingOrProcessingIDs,     ledger.skippedAssets->snapshot(),
                                         self->m_isInitialLoadComplete,     self->isPhotosLibraryEnabled()};
    const ProcessingPreflightResult preflight =
        co_await self->m_dependencies.processingRunner->preflight(assetList(run.batch), std::move(snapshot), cancel);
    if (!self) co_return;
    // Stands apart from the tests for cancellation and token below: a reset or quiescing discards
    // the migrations as well, while a run that was merely cancelled or replaced still delivers
    // them.
    if (run.barrierToken != self->m_resetPersistenceBarrierTaskToken || self->isQuiescing()) co_return;
    // Stored results already moved to their new ids, so the ledger follows even for a stale run.
    self->applyPreflightMigrations(preflight);
    if (cancel.isCancelled()) {
        Log::debug(QStringLiteral(" Processing task cancelled during off-main preflight"));
        self->clearInFlightBatch(run.token);
        co_return;
    }
    if (run.token != self->m_activeProcessingTaskToken) {
        Log::debug(QStringLiteral(" Superseded processing task during off-main preflight"));
        self->clearInFlightBatch(run.token);
        co_return;
    }
    const ScreenshotAssetSet toProcess = self->refilterAfterPreflight(preflight.assetsToProcess);
    self->logFilteringSummary(run, preflight, toProcess);
    if (toProcess.isEmpty()) {
        // No runner call means no result and no completion event, so this path picks the next
        // state itself.
        self->finishRunWithNothingToProcess(run.token);
        co_return;
    }
    // The run this one superseded may still be inside the service with some of these screenshots;
    // the service would refuse them as in flight, so wait until it has let go.
    if (run.supersededTask) {
        co_await TaskHandle::finished(run.supersededTask);
        if (!self) co_return;
        if (!self->isRunCurrent(run, cancel)) {
            self->clearInFlightBatch(run.token);
            co_return;
        }
    }
    if (cancel.isCancelled()) {
        Log::debug(QStringLiteral(" Processing task cancelled before calling processing service"));
        self->clearInFlightBatch(run.token);
        co_return;
    }
    // Registers the ids only now: done before the refilter, the run would find its own assets in
    // pendingOrProcessingIDs and drop them all.
    self->beginProcessingBatch(toProcess, run.token);
    const ProcessingResult result = co_await self->m_dependencies.processingRunner->process(assetList(toProcess), cancel);
    // A result that arrives stale is dropped whole. When a newer run took over,
    // supersedeActiveProcessing has already requeued or released what this one held.
    if (!self || !self->isRunCurrent(run, cancel)) co_return;
    if (const auto applied = self->applyProcessingResult(result, toProcess, run)) self->finishProcessingRun(*applied);
}

void ScreenshotStateMachine::applyPreflightMigrations(const ProcessingPreflightResult& result) {
    if (result.migratedProcessedAssetIds.isEmpty() || !isPhotosLibraryEnabled()) return;
    qsizetype migrated = 0;
    for (const QString& id : result.migratedProcessedAssetIds) {
        // The asset may have been skipped after the preflight took its snapshot: its stored
        // results have moved, but the ledger does not count it as processed.
        if (m_ledger->skippedAssets->contains(id)) continue;
        markAssetProcessed(id);
        ++migrated;
    }
    if (migrated > 0) Log::debug(QStringLiteral("Successfully migrated cache data for %1 assets during preflight").arg(migrated));
}

// Repeats the exclusions against the live ledger because the preflight judged a snapshot. Blocked
// Photos revisions are tested here too, as they are not part of that snapshot.
ScreenshotAssetSet ScreenshotStateMachine::refilterAfterPreflight(const QList<library::ScreenshotSource>& assetsToProcess) const {
    const bool photosEnabled = isPhotosLibraryEnabled();
    const ScreenshotWorkLedger& ledger = *m_ledger;
    ScreenshotAssetSet kept;
    for (const auto& asset : assetsToProcess) {
        const QString id = asset.id();
        if (asset.photosAsset() && !photosEnabled) continue;
        if (ledger.skippedAssets->contains(id)) continue;
        if (ledger.processedAssetIDs.contains(id) || ledger.knownEmbeddingIDs.contains(id) ||
            ledger.pendingOrProcessingIDs.contains(id) || isBlockedPhotosRevision(asset)) {
            continue;
        }
        kept.append(asset);
    }
    return kept;
}

void ScreenshotStateMachine::logFilteringSummary(const RunContext& run, const ProcessingPreflightResult& result,
                                                 const ScreenshotAssetSet& toProcess) {
    const auto concurrentlyFiltered = result.assetsToProcess.size() - static_cast<qsizetype>(toProcess.size());
    const QStringList lines{
        QStringLiteral(" DEBUG: processAssets filtering complete:"),
        QStringLiteral("  - Total assets received: %1").arg(run.batch.size()),
        QStringLiteral("  - Unprocessed assets: %1").arg(toProcess.size()),
        QStringLiteral("  - Already handled: %1").arg(result.alreadyHandledCount),
        QStringLiteral("  - Fingerprint migrations: %1").arg(result.migratedCount),
        QStringLiteral("  - Photos disabled filtered: %1").arg(result.photosDisabledCount),
        QStringLiteral("  - Skip-list filtered: %1").arg(result.skipListCount),
        QStringLiteral("  - Concurrently filtered after preflight: %1").arg(concurrentlyFiltered),
        QStringLiteral("  - Duplicate input IDs filtered: %1").arg(result.duplicateInputCount),
        QStringLiteral("  - isInitialProcessing: %1").arg(Log::boolText(run.isInitialProcessing)),
        QStringLiteral("  - Current pendingAssets count: %1").arg(m_ledger->pendingAssets.size()),
    };
    for (const QString& line : lines) Log::debug(line);
}

void ScreenshotStateMachine::finishRunWithNothingToProcess(const QUuid& token) {
    Log::warning(QStringLiteral("StateMachine: processAssets: no unprocessed assets"));
    // Comes before the next batch is started: this run's task is still the member, so
    // processAssets supersedes it and could otherwise put the just filtered assets back into the
    // queue.
    clearInFlightBatch(token);
    if (!m_ledger->pendingAssets.isEmpty()) {
        processAnyPendingAssets();
    } else if (isSourceLoadingInProgress()) {
        transition(State::ready());
        refreshLoadingProgress();
    } else {
        transition(State::idle());
    }
    refreshStartupSearchLock(QStringLiteral("tracked startup-batch assets were already indexed before processing began"));
}

void ScreenshotStateMachine::beginProcessingBatch(const ScreenshotAssetSet& toProcess, const QUuid& token) {
    DiskFullReport::take(); // what writes before this run met is no word on this run
    for (const auto& asset : toProcess) m_ledger->pendingOrProcessingIDs.insert(asset.id());
    markInFlightBatch(toProcess, token);
    addLoadedCount(static_cast<std::int64_t>(toProcess.size()));
}

// Folds a result into the ledger and returns it restricted to assets that are still eligible, or
// nothing if the run went stale. finishProcessingRun is called just with a value, so a stale run
// raises no event.
std::optional<ScreenshotStateMachine::ProcessingResult> ScreenshotStateMachine::applyProcessingResult(
    const ProcessingResult& result, const ScreenshotAssetSet& toProcess, const RunContext& run) {
    if (run.token != m_activeProcessingTaskToken || run.barrierToken != m_resetPersistenceBarrierTaskToken) return std::nullopt;
    const ProcessingResult applied = restrictResultToEligibleAssets(result, toProcess);
    const auto processed = static_cast<std::int64_t>(applied.processedAssets.size());
    Log::debug(QStringLiteral(" StateMachine: Processing completed for %1 of %2 assets").arg(processed).arg(toProcess.size()));
    clearInFlightBatch(run.token);
    // Uses the batch as sent and not the restricted result: ids of assets that became ineligible
    // during the run must be released too.
    releaseInFlightAssetIDs(toProcess);
    setIfChanged(m_assetsActuallyProcessedThisSession, m_assetsActuallyProcessedThisSession + processed,
                 &ScreenshotStateMachine::assetsActuallyProcessedThisSessionChanged);
    Log::debug(QStringLiteral(" Successfully processed assets this session: %1 (+%2)")
                   .arg(m_assetsActuallyProcessedThisSession)
                   .arg(processed));
    setIfChanged(m_sessionCompletedCount, m_sessionCompletedCount + processed, &ScreenshotStateMachine::sessionCompletedCountChanged);
    // Has to come before m_lastRunMetFullDisk is read below to decide between blocked and
    // retryable.
    takeDiskFullReport(processed);
    refreshLoadingProgress();
    ScreenshotAssetSet retryable = applied.retryableAssets;
    ScreenshotAssetSet blocked = blockingFailures(applied, toProcess);
    if (m_lastRunMetFullDisk) {
        // Nothing is given up on because a write found no room: it waits for room like the rest.
        for (const auto& asset : blocked) retryable.append(asset);
        blocked = ScreenshotAssetSet();
    }
    enqueueRetryableFailures(retryable);
    if (!applied.networkFailedAssets.isEmpty()) enqueueNetworkFailures(applied.networkFailedAssets);
    rememberBlockedPhotosRevisions(blocked);
    for (const auto& asset : applied.processedAssets) {
        markAssetProcessed(asset.id());
        m_ledger->processedSessionAssetIDs.insert(asset.id());
        m_ledger->processedAssets.append(asset);
    }
    followUpMissingVectors(applied.textVectorMissingAssets, applied.visualVectorMissingAssets);
    requeueUnansweredAssets(applied, toProcess);
    return applied;
}

// Results for assets skipped or switched off during the run are discarded here, so the counters,
// queues and marks built from the result never see them.
ScreenshotStateMachine::ProcessingResult ScreenshotStateMachine::restrictResultToEligibleAssets(
    const ProcessingResult& result, const ScreenshotAssetSet& toProcess) const {
    QSet<QString> eligible;
    for (const auto& asset : toProcess) {
        if (isAssetEligibleForProcessing(asset)) eligible.insert(asset.id());
    }
    const auto restrict = [&eligible](const ScreenshotAssetSet& assets) { return assetsWithIds(assets, eligible); };
    ProcessingResult restricted;
    restricted.processedAssets = restrict(result.processedAssets);
    restricted.coreCompletedAssets = restrict(result.coreCompletedAssets);
    restricted.retryableAssets = restrict(result.retryableAssets);
    restricted.networkFailedAssets = restrict(result.networkFailedAssets);
    restricted.textVectorMissingAssets = restrict(result.textVectorMissingAssets);
    restricted.visualVectorMissingAssets = restrict(result.visualVectorMissingAssets);
    for (const auto& failure : result.failures) {
        // A failure without an asset id cannot be judged by eligibility and is kept, so it still
        // reaches finishProcessingRun.
        if (!failure.assetID || eligible.contains(*failure.assetID)) restricted.failures.append(failure);
    }
    restricted.duration = result.duration;
    return restricted;
}

void ScreenshotStateMachine::requeueUnansweredAssets(const ProcessingResult& applied, const ScreenshotAssetSet& toProcess) {
    // The service may answer for only part of a batch (a batch refused before it started, members it
    // dropped or that were cancelled): those would otherwise be in no queue at all.
    QSet<QString> answered = assetIdSet(applied.processedAssets) | assetIdSet(applied.coreCompletedAssets) |
                             assetIdSet(applied.retryableAssets) | assetIdSet(applied.networkFailedAssets);
    // A failure that names an asset is an answer even if no result list holds it. For a batch a,
    // b, c with a processed and a failure for b, c alone is unanswered.
    for (const auto& failure : applied.failures) {
        if (failure.assetID) answered.insert(*failure.assetID);
    }
    ScreenshotAssetSet unanswered;
    for (const auto& asset : toProcess) {
        // The restricted result has lost its ineligible assets, so they can look unanswered; the
        // second test keeps them from being queued again.
        if (!answered.contains(asset.id()) && isAssetEligibleForProcessing(asset)) unanswered.append(asset);
    }
    if (unanswered.isEmpty()) return;
    const Admission admission = enqueueNewAssets(unanswered);
    Log::debug(QStringLiteral("StateMachine: Re-queued %1 asset(s) the processing service did not answer for").arg(admission.added));
}

// Chooses between completion and failure once the ledger is settled. With 2 failures and 3
// processed assets the batch completes with a warning; with 2 failures and none processed it
// raises processingFailed, unless the disk was full.
void ScreenshotStateMachine::finishProcessingRun(const ProcessingResult& applied) {
    const QStringList messages = applied.failureMessages();
    if (messages.isEmpty()) {
        handle(Event::of(Event::Kind::processingCompleted));
        return;
    }
    if (m_lastRunMetFullDisk) {
        // The steps' own reasons (an image not loaded, a vector not stored) follow from the failed writes.
        Log::warning(QStringLiteral("StateMachine: %1 failure(s) during batch: the disk is full").arg(messages.size()));
        handle(Event::of(Event::Kind::processingCompleted));
        return;
    }
    const QString joined = messages.join(QStringLiteral("; "));
    const QString diagnostics = applied.imageLoadDiagnostics();
    if (!applied.processedAssets.isEmpty()) {
        Log::warning(QStringLiteral("StateMachine: %1 error(s) during batch, but %2 assets succeeded: ")
                         .arg(messages.size())
                         .arg(applied.processedAssets.size()) +
                     joined + diagnostics);
        handle(Event::of(Event::Kind::processingCompleted));
        return;
    }
    handle(Event::processingFailed(joined, diagnostics));
}

void ScreenshotStateMachine::refreshStatusIfActive() {
    // In other states the status text stays as it is, while the checkpoint is reconciled whatever
    // the state.
    switch (m_currentState.kind) {
    case State::Case::processingInitial:
    case State::Case::processingBackground:
    case State::Case::ready:
    case State::Case::idle:
        setLastUpdatedNow();
        applyStatusPresentation(m_currentState);
        break;
    default: break;
    }
    reconcileProcessingCheckpoint();
}

void ScreenshotStateMachine::presentCurrentStatus() {
    setLastUpdatedNow();
    applyStatusPresentation(m_currentState);
}

// The initial window counts as loading even while the activity is idle, which keeps a drained
// queue from sending the machine to idle too early.
bool ScreenshotStateMachine::isSourceLoadingInProgress() const {
    return m_sourceLoadingState.activity != SourceLoadingState::Activity::idle || m_sourceLoadingState.initialWindow;
}

} // namespace glimmerdeck::processing
