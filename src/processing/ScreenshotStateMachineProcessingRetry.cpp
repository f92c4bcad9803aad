// Processing retries: screenshots whose run failed in a way that may pass wait in the retry
// controller and run again as one background batch once the machine is idle and the earliest due time
// has come; the batch's outcome is sorted back into done, retried, network-pending and given up.
#include "processing/ScreenshotStateMachine.h"

#include "core/DiskFullReport.h"
#include "processing/ProcessingLog.h"

namespace glimmerdeck::processing {

namespace Log = ProcessingLog;

// Plans, starts and settles repeat runs of screenshots held by the retry controller. Planning arms
// a timer while the machine is idle; when it fires, the due entries are taken, filtered for
// eligibility and started as the active processing run under a fresh token. The run checks that
// token and the reset barrier's token around its suspensions, then sorts the result into a commit
// and applies it to the ledger and the controller. The dispatch flag marks the in-flight batch as
// the controller's, so superseding the run returns it there instead of to the pending queue.
void ScreenshotStateMachine::replanProcessingRetries(const QString& reason) {
    // Each of these conditions also withdraws a timer armed earlier. The busy path further down
    // leaves such a timer running, since dispatchDueProcessingRetries tests the state again when
    // it fires.
    if (m_isTerminationQuiescing || isFileRenamePending() || m_processingRetryController->queuedCount() < 1 ||
        isMemoryBrakeCritical() || m_isDestructiveResetQuiescing) {
        m_processingRetryController->cancelSchedule();
        return;
    }
    if (m_currentState.kind == State::Case::idle) {
        m_processingRetryController->scheduleDispatch([self = QPointer(this)] {
            if (self) self->dispatchDueProcessingRetries();
        });
        return;
    }
    // Entering idle plans again.
    Log::debug(QStringLiteral("StateMachine: Deferring processing retry until idle (") + reason + QStringLiteral(")"));
}

// Queued work goes before retries. With 3 assets pending and a batch size of 5, the first call
// empties the queue but leaves a processing state, so the ready test fails and no idle transition
// cuts in.
void ScreenshotStateMachine::resumeProcessingOrReplanRetries(const QString& reason) {
    processAnyPendingAssets();
    if (m_ledger->pendingAssets.isEmpty() && !isSourceLoadingInProgress() && m_currentState.kind == State::Case::ready) {
        transition(State::idle());
    } else {
        replanProcessingRetries(reason);
    }
}

// Must run while the ledger still lists the in-flight batch, because the released ids are those
// found both there and in the controller: with {a, b} in the ledger and {b, c} in flight in the
// controller, b is released. The known mark then holds a released id back from ordinary runs.
QSet<QString> ScreenshotStateMachine::finishProcessingRetryDispatch() {
    if (!m_isProcessingRetryDispatchActive) return {};
    // The caller hands the ledger's in-flight batch itself back.
    const QSet<QString> released = assetIdSet(m_ledger->inFlightBatchAssets) & m_processingRetryController->inFlightAssetIDs();
    m_processingRetryController->releaseInFlight(released);
    m_ledger->knownEmbeddingIDs.unite(released);
    setProcessingRetryDispatchActive(false);
    return released;
}

void ScreenshotStateMachine::setProcessingRetryDispatchActive(bool value) {
    setIfChanged(m_isProcessingRetryDispatchActive, value, &ScreenshotStateMachine::isProcessingRetryDispatchActiveChanged);
}

void ScreenshotStateMachine::dispatchDueProcessingRetries() {
    if (isMemoryBrakeCritical() || isQuiescing() || isFileRenamePending() || m_currentState.kind != State::Case::idle) {
        if (!m_isTerminationQuiescing) replanProcessingRetries(QStringLiteral("retry deadline reached while busy"));
        return;
    }
    const ScreenshotAssetSet due = m_processingRetryController->takeDueAssets();
    if (due.isEmpty()) {
        // The timer slept on continuous time; the due times are on uptime, which stands still while the
        // computer sleeps.
        replanProcessingRetries(QStringLiteral("earliest retry deadline has not arrived"));
        return;
    }
    const auto [eligible, ineligible] = splitByEligibility(due);
    if (!ineligible.isEmpty()) {
        // An asset that was skipped, or whose Photos source was switched off, loses its retry
        // entry and its known mark. A mark left behind would make refilterAfterPreflight turn it
        // away even after it became eligible again.
        m_processingRetryController->removeAssets(ineligible);
        m_ledger->knownEmbeddingIDs.subtract(ineligible);
    }
    if (eligible.isEmpty()) {
        // Entries with later due times may still be queued, and the timer that led here is spent,
        // so they need a new one.
        replanProcessingRetries(QStringLiteral("due retry assets are no longer eligible"));
        return;
    }
    m_ledger->knownEmbeddingIDs.subtract(assetIdSet(eligible));
    transition(State::processingBackground(static_cast<std::int64_t>(eligible.size())));
    startProcessingRetryRun(eligible);
}

void ScreenshotStateMachine::startProcessingRetryRun(const ScreenshotAssetSet& batch) {
    const QSet<QString> ids = assetIdSet(batch);
    // Comes before the flag and the in-flight batch are set: superseding reads both to decide
    // where the old run's batch goes, and it clears the batch. The new ids are passed so that an
    // ordinary run being replaced does not queue them a second time.
    supersedeActiveProcessing(ids);
    RunContext run;
    run.batch = batch;
    run.token = QUuid::createUuid();
    m_activeProcessingTaskToken = run.token;
    setProcessingRetryDispatchActive(true);
    m_ledger->inFlightBatchAssets = batch;
    m_ledger->pendingOrProcessingIDs.unite(ids);
    run.barrierTask = m_resetPersistenceBarrierTask;
    run.barrierToken = m_resetPersistenceBarrierTaskToken;
    m_processingTask = TaskHandle::start([self = QPointer(this), run = std::move(run)](CancellationToken cancel) {
        return runProcessingRetryBatch(self, run, std::move(cancel));
    });
}

// Hands the whole batch to the runner without a preflight; eligibility is checked at dispatch and
// again on the result. The guarded pointer is tested after each suspension because the machine may
// be destroyed meanwhile.
QCoro::Task<> ScreenshotStateMachine::runProcessingRetryBatch(QPointer<ScreenshotStateMachine> self, RunContext run,
                                                              CancellationToken cancel) {
    if (!self) co_return;
    // Whoever made the run stale (supersession, the brake, sleep, the reset) has taken its batch back.
    if (run.barrierTask) co_await TaskHandle::finished(run.barrierTask);
    if (!self || !self->isRunCurrent(run, cancel)) co_return;
    co_await self->beginProcessingCheckpoint();
    if (!self) co_return;
    co_await self->recordAssetDates(run.batch);
    if (!self || !self->isRunCurrent(run, cancel)) co_return;
    DiskFullReport::take(); // what writes before this run met is no word on this run
    const ProcessingResult result =
        co_await self->m_dependencies.processingRunner->process(assetList(run.batch), cancel);
    if (!self) co_return;
    ScreenshotStateMachine& machine = *self;
    // The reset owns the state now.
    if (run.barrierToken != machine.m_resetPersistenceBarrierTaskToken) co_return;
    if (run.token != machine.m_activeProcessingTaskToken || cancel.isCancelled()) {
        machine.finishProcessingRetryDispatch();
        co_return;
    }
    // Precedes the commit, which reads m_lastRunMetFullDisk to decide whether blocking failures
    // are given up or retried.
    machine.takeDiskFullReport(static_cast<std::int64_t>(result.processedAssets.size()));
    machine.applyProcessingRetryBatchCommit(machine.makeProcessingRetryBatchCommit(run.batch, result));
    if (!result.failures.isEmpty()) {
        Log::warning(QStringLiteral("Processing retry completed with %1 failure(s)").arg(result.failures.size()),
                     AppLogger::Category::appLifecycle);
    }
    if (!machine.isRunCurrent(run, cancel) || machine.isMemoryBrakeCritical()) co_return;
    // Without this, processAnyPendingAssets below would find a task to supersede and cancel the
    // very run that is calling it.
    machine.m_processingTask = nullptr;
    if (!machine.m_ledger->pendingAssets.isEmpty()) {
        machine.transition(State::ready());
        machine.processAnyPendingAssets();
    } else if (machine.isSourceLoadingInProgress()) {
        machine.transition(State::ready());
        machine.refreshLoadingProgress();
    } else {
        machine.transition(State::idle());
    }
    machine.reconcileProcessingCheckpoint();
}

// Puts the batch into groups without changing the ledger. Eligibility is taken afresh, as it may
// have changed during the run. For a batch a, b, c, d where a was processed, b is retryable, c is
// not mentioned and d is now on the skip list, a and b go to their groups, d is abandoned and c
// counts as interrupted.
ScreenshotStateMachine::ProcessingRetryBatchCommit ScreenshotStateMachine::makeProcessingRetryBatchCommit(
    const ScreenshotAssetSet& batch, const ProcessingResult& result) const {
    const auto [eligible, ineligible] = splitByEligibility(batch);
    const QSet<QString> eligibleIds = assetIdSet(eligible);
    ProcessingRetryBatchCommit commit;
    commit.processed = assetsWithIds(result.processedAssets, eligibleIds);
    const QSet<QString> processedIds = assetIdSet(commit.processed);
    commit.textVectorMissing = assetsWithIds(result.textVectorMissingAssets, processedIds);
    commit.visualVectorMissing = assetsWithIds(result.visualVectorMissingAssets, processedIds);
    commit.retryable = assetsWithIds(result.retryableAssets, eligibleIds);
    commit.networkFailed = assetsWithIds(result.networkFailedAssets, eligibleIds);
    commit.networkFailedIDs = assetIdSet(commit.networkFailed);
    commit.blocked = blockingFailures(result, eligible);
    if (m_lastRunMetFullDisk) {
        // Nothing is given up on because a write found no room: it waits for room like the rest.
        for (const auto& asset : commit.blocked) commit.retryable.append(asset);
        commit.blocked = ScreenshotAssetSet();
    }
    commit.abandonedIDs = assetIdSet(commit.blocked) | ineligible;
    const QSet<QString> sorted = processedIds | assetIdSet(commit.retryable) | commit.networkFailedIDs | commit.abandonedIDs;
    for (const auto& asset : batch) {
        if (!sorted.contains(asset.id())) commit.interruptedIDs.insert(asset.id());
    }
    return commit;
}

// The old in-flight state is taken down first: the ids to release are read from the batch that is
// cleared next, and with the flag off a later supersession no longer returns the settled batch to
// the controller.
void ScreenshotStateMachine::applyProcessingRetryBatchCommit(const ProcessingRetryBatchCommit& commit) {
    ScreenshotWorkLedger& ledger = *m_ledger;
    releaseInFlightAssetIDs(ledger.inFlightBatchAssets);
    ledger.inFlightBatchAssets.clear();
    setProcessingRetryDispatchActive(false);
    for (const auto& asset : commit.processed) markAssetProcessed(asset.id());
    followUpMissingVectors(commit.textVectorMissing, commit.visualVectorMissing);
    // Their entries are in flight: each counts as a further attempt.
    enqueueRetryableFailures(commit.retryable);
    if (!commit.networkFailed.isEmpty()) {
        // The controller entries are not released here; returnNetworkPendingToProcessingRetry
        // looks for them and releases them when the network retry runs. Until then the known mark
        // keeps ordinary runs off these assets.
        ledger.knownEmbeddingIDs.unite(commit.networkFailedIDs);
        enqueueNetworkFailures(commit.networkFailed);
    }
    // The pipeline recorded what it records for a blocking failure during the run; a later library
    // event may queue these again as new work.
    m_processingRetryController->removeAssets(commit.abandonedIDs);
    ledger.knownEmbeddingIDs.subtract(commit.abandonedIDs);
    rememberBlockedPhotosRevisions(commit.blocked);
    // Queued again with their passed due time, without a new attempt.
    m_processingRetryController->releaseInFlight(commit.interruptedIDs);
    ledger.knownEmbeddingIDs.unite(commit.interruptedIDs);
}

std::pair<ScreenshotAssetSet, QSet<QString>> ScreenshotStateMachine::splitByEligibility(const ScreenshotAssetSet& assets) const {
    std::pair<ScreenshotAssetSet, QSet<QString>> split;
    for (const auto& asset : assets) {
        if (isAssetEligibleForProcessing(asset)) {
            split.first.append(asset);
        } else {
            split.second.insert(asset.id());
        }
    }
    return split;
}

ScreenshotAssetSet ScreenshotStateMachine::blockingFailures(const ProcessingResult& result, const ScreenshotAssetSet& members) {
    QSet<QString> blocked;
    for (const auto& failure : result.failures) {
        if (failure.assetID && failure.retryDisposition == ProcessingFailure::RetryDisposition::blocking) blocked.insert(*failure.assetID);
    }
    return assetsWithIds(members, blocked);
}

void ScreenshotStateMachine::rememberBlockedPhotosRevisions(const ScreenshotAssetSet& blocked) {
    for (const auto& asset : blocked) {
        if (const auto* photo = asset.photosAsset()) m_ledger->blockedPhotosRevisions.insert(asset.id(), photo->revisionToken());
    }
}

// Compares revisions and not just ids: a photo blocked at revision r1 that now reports r2 is not
// held back. An asset that is not from Photos has no revision token and is never held back here.
bool ScreenshotStateMachine::isBlockedPhotosRevision(const library::ScreenshotSource& asset) const {
    const auto* photo = asset.photosAsset();
    if (!photo) return false;
    const auto blocked = m_ledger->blockedPhotosRevisions.constFind(asset.id());
    return blocked != m_ledger->blockedPhotosRevisions.cend() && *blocked == photo->revisionToken();
}

} // namespace glimmerdeck::processing
