/*
 * Makes background work give way to searches, core processing, renames, stops and cancellation.
 * The methods first change the state that keeps new work out, then cancel the running tasks, and
 * only then wait for them. Task handles are copied before the waits because a finishing drain or
 * refresh clears the member that holds its own. Leases and core processing are counted, and the
 * last one to end restarts work, with a forced refresh ahead of a drain. The work generation
 * separates calls begun before a cancellation from later ones.
 */
#include "descriptions/LowOCRVisualDescriptionService.h"

#include "core/ActorThread.h"
#include "descriptions/VisualWorkerProcess.h"
#include "library/CustomAsset.h"
#include "logging/AppLogger.h"

#include <QUrl>

namespace glimmerdeck::descriptions {

using library::ScreenshotSource;
using AppLogger::Category;

namespace {

// Accepts null, so callers can pass on whatever they found running without testing it first.
QCoro::Task<> waitFor(std::shared_ptr<TaskHandle> task) {
    if (!task) co_return;
    auto finishing = TaskHandle::finished(std::move(task));
    co_await std::move(finishing);
}

} // namespace

// Affects only a drain that is still waiting to start; a running one needs preemptDrain.
void LowOCRVisualDescriptionService::cancelScheduledDrain() {
    if (m_runPhase.kind != RunPhase::Kind::scheduled) return;
    m_runPhase.task->cancel();
    m_runPhase = {};
}

// Returns the task still to be waited for, or null when no drain runs. The phase stays at draining
// until the drain itself reaches finishDrain. Cancelling before the kill means the token is
// already cancelled when the worker run notices that its process is gone.
std::shared_ptr<TaskHandle> LowOCRVisualDescriptionService::preemptDrain() {
    if (m_runPhase.kind != RunPhase::Kind::draining) return nullptr;
    std::shared_ptr<TaskHandle> task = m_runPhase.task;
    task->cancel();
    killRunningWorker();
    return task;
}

void LowOCRVisualDescriptionService::killRunningWorker() {
    if (m_runPhase.kind != RunPhase::Kind::draining || m_runPhase.activity != DrainActivity::worker ||
        !m_runPhase.process)
        return;
    // Ends the process at once and reaps it; the worker run sees it gone at its next poll.
    terminateWorkerProcess(m_runPhase.process);
}

// Returns a lease once the running drain and refresh have ended. The lease is recorded before the
// first await, because a drain task that is just starting checks for leases and gives up. The
// result also holds the service, keeping it alive as long as the lease.
QCoro::Task<LowOCRVisualDescriptionService::InteractiveSearchLease>
LowOCRVisualDescriptionService::acquireLeaseOnService(CancellationToken token) {
    const QUuid lease = QUuid::createUuid();
    m_interactiveSearchLeaseTokens.insert(lease);
    cancelScheduledDrain();
    std::shared_ptr<TaskHandle> refresh;
    if (m_refreshOwnership.isActive()) {
        refresh = m_refreshOwnership.task;
        refresh->cancel();
    }
    std::shared_ptr<TaskHandle> drainTask = preemptDrain();
    AppLogger::debug(QStringLiteral("Interactive search preempting low-OCR work; active leases: %1, queued: %2, pending refreshes: %3")
                         .arg(m_interactiveSearchLeaseTokens.size())
                         .arg(m_queue.size())
                         .arg(m_pendingRefreshes.size()),
                     Category::searchIndexing);
    {
        // A search cancelled while it waits gives its lease back at once.
        const std::weak_ptr<LowOCRVisualDescriptionService> weak = weak_from_this();
        // The cancellation callback may run on another thread, so it only posts the release to the
        // service's own thread, and does so weakly.
        const Executor executor = m_thread->executor();
        const CancellationRegistration releaseOnCancel = token.onCancel([weak, executor, lease] {
            executor.post([weak, lease] {
                if (const auto self = weak.lock()) self->releaseLeaseOnService(lease);
            });
        });
        auto drained = waitFor(std::move(drainTask));
        co_await std::move(drained);
        auto refreshed = waitFor(std::move(refresh));
        co_await std::move(refreshed);
    }
    // Also covers a cancellation whose posted release has not run yet. Whichever release comes
    // second finds the token gone and does nothing.
    if (token.isCancelled()) {
        releaseLeaseOnService(lease);
        throw CancellationError();
    }
    co_return InteractiveSearchLease{lease, shared_from_this()};
}

// Releasing twice is harmless, as only the first call removes the token. With two leases held, the
// first release starts nothing and the second restarts the work.
void LowOCRVisualDescriptionService::releaseLeaseOnService(const QUuid& token) {
    if (!m_interactiveSearchLeaseTokens.remove(token)) return;
    AppLogger::debug(QStringLiteral("Interactive search released low-OCR work; active leases: %1, pending refreshes: %2")
                         .arg(m_interactiveSearchLeaseTokens.size())
                         .arg(m_pendingRefreshes.size()),
                     Category::searchIndexing);
    if (m_interactiveSearchLeaseTokens.isEmpty() && !startMetadataRefreshOnService(true, 0))
        scheduleDrainOnService(drainDelaySeconds);
}

// Raises the count before any await, and returns the generation read at the same moment, which the
// caller hands back to endCoreProcessingOnService. A running refresh is cancelled but not waited
// for.
QCoro::Task<quint64> LowOCRVisualDescriptionService::beginCoreProcessingOnService() {
    ++m_coreProcessingCount;
    const quint64 generation = m_workGeneration;
    cancelScheduledDrain();
    if (m_refreshOwnership.isActive()) m_refreshOwnership.task->cancel();
    cancelAndClear(m_artifactRecoveryRetryOwnership);
    std::shared_ptr<TaskHandle> resolution;
    if (m_artifactResolutionOwnership.isActive()) {
        resolution = m_artifactResolutionOwnership.task;
        // Clearing the ownership drops the member's handle, so the copy above is what the last
        // wait uses.
        cancelAndClear(m_artifactResolutionOwnership);
        auto cancelling = m_dependencies.cancelArtifactResolution();
        co_await std::move(cancelling);
    }
    auto drained = waitFor(preemptDrain());
    co_await std::move(drained);
    auto resolved = waitFor(std::move(resolution));
    co_await std::move(resolved);
    co_return generation;
}

void LowOCRVisualDescriptionService::endCoreProcessingOnService(quint64 generation, const QList<ScreenshotSource>& sources) {
    // A call from before a cancellation must not lower the count of newer work. Begun at
    // generation 4, cancelled to 5 with the count at 0, then begun again to 1: the late end with 4
    // returns here and the count stays 1.
    if (generation != m_workGeneration) return;
    m_coreProcessingCount = std::max(m_coreProcessingCount - 1, 0);
    enqueueOnService(sources);
    // Sources are queued even while other core processing continues, but work restarts only when
    // the last one has ended.
    if (m_coreProcessingCount == 0 && !startMetadataRefreshOnService(true, 0)) scheduleDrainOnService(drainDelaySeconds);
}

void LowOCRVisualDescriptionService::resumeAfterArtifactsReadyOnService() {
    m_artifactRecoveryFailureCount = 0;
    cancelAndClear(m_artifactRecoveryRetryOwnership);
    cancelWorkerTimeoutPause();
    scheduleDrainOnService(drainDelaySeconds);
}

void LowOCRVisualDescriptionService::resumeAfterSuspensionOnService() {
    m_temporarilySuspended = false;
    if (!startMetadataRefreshOnService(true, 0)) scheduleDrainOnService(drainDelaySeconds);
}

// Halts the work but keeps the queue, the pending refreshes and the generation, so that
// resumeAfterSuspensionOnService can carry on from them.
QCoro::Task<> LowOCRVisualDescriptionService::stopOnService(QString reason) {
    m_temporarilySuspended = true;
    cancelScheduledDrain();
    std::shared_ptr<TaskHandle> drainTask = preemptDrain();
    std::shared_ptr<TaskHandle> refresh = m_refreshOwnership.task;
    if (refresh) refresh->cancel();
    auto drained = waitFor(std::move(drainTask));
    co_await std::move(drained);
    auto refreshed = waitFor(std::move(refresh));
    co_await std::move(refreshed);
    updateSearchImprovementStatus();
    AppLogger::info(QStringLiteral("Stopped low-OCR visual worker: ") + reason, Category::searchIndexing);
}

// Goes further than a stop: the new generation makes older results stale, and the processing count
// returns to zero because the matching end calls will now be ignored. Everything is cancelled
// before the first await, so no task goes on working while another is waited for.
QCoro::Task<> LowOCRVisualDescriptionService::cancelEnrichmentOnService(bool clearQueue) {
    m_temporarilySuspended = true;
    ++m_workGeneration; // wraps at the top
    m_coreProcessingCount = 0;
    cancelScheduledDrain();
    cancelAndClear(m_artifactRecoveryRetryOwnership);
    cancelWorkerTimeoutPause();

    std::shared_ptr<TaskHandle> drainTask = m_runPhase.kind == RunPhase::Kind::draining ? m_runPhase.task : nullptr;
    const std::shared_ptr<TaskHandle> refresh = m_refreshOwnership.task;
    const std::shared_ptr<TaskHandle> resolution = m_artifactResolutionOwnership.task;
    const std::shared_ptr<TaskHandle> retryTimer = m_transientRetryOwnership.task;
    for (const auto& task : {drainTask, refresh, resolution, retryTimer})
        if (task) task->cancel();
    m_transientRetryOwnership = {};
    m_scheduledTransientRetries.clear();
    killRunningWorker();

    if (clearQueue) {
        // A set, so that an id both queued and pending is raised once. A screenshot at revision 3
        // moves to 4, and work still holding 3 fails its revision check instead of writing a
        // result.
        QSet<QString> dropped;
        for (const QString& id : m_queue.ids()) dropped.insert(id);
        for (const QString& id : m_pendingRefreshes.ids()) dropped.insert(id);
        for (const QString& id : dropped) m_assetRevisions.insert(id, revisionOf(id) + 1);
        m_queue.clear();
        m_pendingRefreshes.clear();
        m_cacheReconciledRevisions.clear();
        m_consecutiveRefreshFailures.clear();
    }
    auto cancelling = m_dependencies.cancelArtifactResolution();
    co_await std::move(cancelling);
    for (const auto& task : {drainTask, refresh, resolution, retryTimer}) {
        auto finishing = waitFor(task);
        co_await std::move(finishing);
    }
    updateSearchImprovementStatus();
}

// Runs `rename` once no task is using the old name, then queues the screenshot again if it had
// work. Both ids stay in m_renamingAssetIDs until the rename has ended, whether or not it
// succeeded.
QCoro::Task<> LowOCRVisualDescriptionService::handleRenameOnService(QString oldAssetId, ScreenshotSource newSource,
                                                                    std::function<QCoro::Task<>()> rename) {
    const QString newAssetId = newSource.id();
    m_renamingAssetIDs.insert(oldAssetId);
    m_renamingAssetIDs.insert(newAssetId);
    const quint64 generation = m_workGeneration;
    // Read before the waits, because the drain clears its in-flight marks as it ends and the
    // answer would be lost.
    const bool inFlight = m_inFlightAssetIDs.contains(oldAssetId);
    const bool hadWork = m_queue.contains(oldAssetId) || inFlight || m_pendingRefreshes.contains(oldAssetId) ||
                         m_scheduledTransientRetries.contains(oldAssetId);
    std::shared_ptr<TaskHandle> drainTask;
    // A drain that has the screenshot in its batch is cancelled below; one merely reconciling it
    // is waited for but left to finish.
    if (m_runPhase.kind == RunPhase::Kind::draining &&
        (inFlight || (m_runPhase.activity == DrainActivity::reconciling && m_runPhase.reconcilingAssetId == oldAssetId)))
        drainTask = m_runPhase.task;
    std::shared_ptr<TaskHandle> refresh;
    // A refresh works on the front entry, so only then can it be using the old name.
    if (const auto* first = m_pendingRefreshes.front(); first && first->first == oldAssetId && m_refreshOwnership.isActive())
        refresh = m_refreshOwnership.task;

    noteAssetRevisionOnService(oldAssetId);
    if (inFlight && drainTask) {
        drainTask->cancel();
        killRunningWorker();
    }
    if (refresh) refresh->cancel();
    auto drained = waitFor(drainTask);
    co_await std::move(drained);
    auto refreshed = waitFor(refresh);
    co_await std::move(refreshed);

    // The exception is kept until the ids are released and the work is queued again, then passed
    // on to the caller.
    std::exception_ptr failure;
    try {
        auto renaming = rename();
        co_await std::move(renaming);
    } catch (...) {
        failure = std::current_exception();
    }
    m_renamingAssetIDs.remove(oldAssetId);
    m_renamingAssetIDs.remove(newAssetId);
    // If a cancellation raised the generation during the waits, the work it dropped is not brought
    // back.
    if (hadWork && m_workGeneration == generation) {
        // After a failed rename the file kept its old name.
        const ScreenshotSource requeued =
            failure ? ScreenshotSource(library::CustomAsset(QUrl::fromLocalFile(oldAssetId))) : newSource;
        enqueueOnService({requeued});
        scheduleDrainOnService(drainDelaySeconds);
    }
    if (failure) std::rethrow_exception(failure);
}

} // namespace glimmerdeck::descriptions
