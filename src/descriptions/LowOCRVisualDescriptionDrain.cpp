/*
 * Works through the queued screenshots one drain at a time: drain() starts a task that settles
 * them against their stored records, starts recovery of the model files when these are absent, and
 * otherwise prepares and processes one batch. The routes out of runDrainSteps end in finishDrain,
 * which starts a metadata refresh or schedules the next drain. Leases, renames and cancellation
 * can change the shared state at a co_await, so resumed work is checked against the token, work
 * generation and asset revision it began with. Drains and refreshes exclude each other through
 * m_runPhase and m_refreshOwnership.
 */
#include "descriptions/LowOCRVisualDescriptionService.h"

#include "analysis/LowOCRText.h"
#include "descriptions/VisualImageGate.h"
#include "descriptions/VisualInputHash.h"
#include "descriptions/VisualSettingsFingerprint.h"
#include "descriptions/WorkerJPEG.h"
#include "logging/AppLogger.h"

#include <algorithm>

namespace glimmerdeck::descriptions {

using library::ScreenshotSource;
using AppLogger::Category;

namespace {
// Records reconciled per pass, and the pending refreshes beyond which a pass stops.
constexpr int reconciledPerPass = 16;
// Compared with `>`, so the sixteenth pending refresh stops the pass; that is also the count at
// which an unforced refresh no longer waits for the queue.
constexpr int pendingRefreshLimit = 15;
} // namespace

void LowOCRVisualDescriptionService::drain() {
    // The scheduled phase is cleared before the checks, so that an early return leaves the service
    // idle rather than waiting for a timer that has already fired.
    if (m_runPhase.kind == RunPhase::Kind::scheduled) m_runPhase = {};
    if (workIsBlocked()) return;
    // While the model files are being resolved no batch can run, so a drain is worth starting only
    // if some queued screenshot still has to be compared with its record.
    if (m_artifactResolutionOwnership.isActive() && !hasUnreconciledQueuedAssets()) return;
    if (m_workerTimeoutBackoffOwnership.isActive() || m_runPhase.kind == RunPhase::Kind::draining ||
        m_refreshOwnership.isActive() || m_queue.isEmpty())
        return;

    AppLogger::debug(QStringLiteral("Starting low-OCR worker batch; queued: %1, accumulated refreshes: %2")
                         .arg(m_queue.size())
                         .arg(m_pendingRefreshes.size()),
                     Category::searchIndexing);
    // The task holds the service weakly until it starts, then strongly for the whole run, so a
    // service released before that simply makes the task end.
    const std::weak_ptr<LowOCRVisualDescriptionService> weak = weak_from_this();
    auto task = startTask([weak](CancellationToken token) -> QCoro::Task<> {
        const auto self = weak.lock();
        if (!self) co_return;
        auto running = self->runDrain(token);
        co_await std::move(running);
    });
    // The phase keeps the task handle, through which preemptDrain, a rename or a cancellation
    // stops this drain and waits for it.
    m_runPhase = RunPhase::with(RunPhase::Kind::draining, std::move(task));
}

// A screenshot counts as reconciled only at the revision that was recorded: settled at revision 2
// and now at 3, it is unreconciled again.
bool LowOCRVisualDescriptionService::hasUnreconciledQueuedAssets() const {
    for (const QString& id : m_queue.ids()) {
        const auto reconciled = m_cacheReconciledRevisions.constFind(id);
        if (reconciled == m_cacheReconciledRevisions.cend() || *reconciled != revisionOf(id)) return true;
    }
    return false;
}

// Compares with the generation the caller read before its first await; cancelEnrichmentOnService
// raises it, so older work stops even if the service has been resumed since.
bool LowOCRVisualDescriptionService::isDrainCurrent(quint64 generation, const CancellationToken& token) const {
    return !token.isCancelled() && !workIsBlocked() && m_workGeneration == generation;
}

// Wraps the steps so that an exception cannot leave the phase at draining, which would keep both
// drains and refreshes from starting. After such an error the next drain is delayed by one second.
QCoro::Task<> LowOCRVisualDescriptionService::runDrain(CancellationToken token) {
    bool ended = true;
    try {
        auto steps = runDrainSteps(token);
        co_await std::move(steps);
    } catch (...) {
        ended = false;
    }
    // A drain that failed unexpectedly still ends, so that the next one may start; only the running
    // drain takes screenshots, so none is in flight any more.
    if (!ended) {
        AppLogger::warning(QStringLiteral("Low-OCR visual batch ended after an unexpected error"), Category::searchIndexing);
        m_inFlightAssetIDs.clear();
        m_activeGenerationAssetIDs.clear();
        finishDrain(false, 1);
    }
}

QCoro::Task<> LowOCRVisualDescriptionService::runDrainSteps(CancellationToken token) {
    // Asked again here because a lease, core processing or a refresh may have begun between
    // drain() and the first step of its task.
    if (token.isCancelled() || m_coreProcessingCount != 0 || !m_interactiveSearchLeaseTokens.isEmpty() ||
        m_refreshOwnership.isActive()) {
        finishDrain(false, 0);
        co_return;
    }
    auto checking = m_dependencies.artifactsAreInstalled();
    const bool installed = co_await std::move(checking);
    if (token.isCancelled() || workIsBlocked()) {
        finishDrain(false, 0);
        co_return;
    }

    auto reconciling = reconcileCachedRecords(!installed, token);
    const CacheReconciliationOutcome outcome = co_await std::move(reconciling);
    switch (outcome) {
    case CacheReconciliationOutcome::complete:
        // A resolution already under way will supply the files, so the drain ends here; pending
        // refreshes, which do not need the files, are forced in the meantime.
        if (m_artifactResolutionOwnership.isActive()) {
            finishDrain(!m_pendingRefreshes.isEmpty(), 0);
            co_return;
        }
        if (!m_queue.isEmpty() && !installed) {
            const bool refreshesPending = !m_pendingRefreshes.isEmpty();
            startArtifactRecovery();
            finishDrain(refreshesPending, 0);
            co_return;
        }
        break;
    // Forcing the refresh lets pending entries go out although screenshots are still queued;
    // without it, fewer than 16 would keep waiting for the queue to empty.
    case CacheReconciliationOutcome::needsAnotherPass:
        finishDrain(!m_pendingRefreshes.isEmpty(), 0);
        co_return;
    case CacheReconciliationOutcome::retryAfterFailure:
        finishDrain(!m_pendingRefreshes.isEmpty(), 1);
        co_return;
    case CacheReconciliationOutcome::interrupted:
        finishDrain(false, 0);
        co_return;
    }

    auto taking = prepareNextBatch(token);
    const BatchTake batch = co_await std::move(taking);
    // With nothing prepared, the delay asked for while taking the batch still applies. Otherwise
    // the longer of the two delays wins: 0 from processing and 1 from taking give 1.
    BatchEnd end{false, batch.delay};
    if (!batch.prepared.isEmpty()) {
        auto processing = processPreparedBatch(batch.prepared, token);
        const BatchEnd processed = co_await std::move(processing);
        end = {processed.forceRefresh, std::max(processed.delay, batch.delay)};
    }
    // Goes over everything taken, including screenshots that yielded no input, and must precede
    // finishDrain, whose status report counts the active ones as pending work.
    for (const QString& id : batch.taken) {
        m_inFlightAssetIDs.remove(id);
        m_activeGenerationAssetIDs.remove(id);
    }
    finishDrain(end.forceRefresh, end.delay);
}

// The phase is reset first because startMetadataRefreshOnService refuses to run during a drain. A
// refresh has precedence; when one starts, no drain is scheduled here, since finishMetadataRefresh
// arranges what follows.
void LowOCRVisualDescriptionService::finishDrain(bool forceRefresh, double retryDelay) {
    m_runPhase = {};
    if (!workIsBlocked() && !startMetadataRefreshOnService(forceRefresh, 0)) scheduleDrainOnService(retryDelay);
    updateSearchImprovementStatus();
}

// Does nothing unless a reconciliation is marked, so it may be called on any exit. A mark left
// behind would make handleRenameOnService wait for a drain that is no longer reading that
// screenshot.
void LowOCRVisualDescriptionService::restoreProcessingActivity() {
    if (m_runPhase.kind == RunPhase::Kind::draining && m_runPhase.activity == DrainActivity::reconciling) {
        m_runPhase.activity = DrainActivity::processing;
        m_runPhase.reconcilingAssetId.clear();
    }
}

// Settles each queued screenshot once per revision: an outdated record is replaced by a tombstone,
// a screenshot that no longer has low OCR leaves the queue, and the others are marked reconciled.
// Passes are bounded so that refreshes get their turn in between.
QCoro::Task<LowOCRVisualDescriptionService::CacheReconciliationOutcome>
LowOCRVisualDescriptionService::reconcileCachedRecords(bool artifactsMissing, CancellationToken token) {
    using Outcome = CacheReconciliationOutcome;
    if (!hasUnreconciledQueuedAssets()) co_return Outcome::complete;
    const quint64 generation = m_workGeneration;
    // A copy, because the queue can gain or lose entries during the awaits below; those that left
    // are skipped, and new ones are found by the check at the end.
    const QStringList ids = m_queue.ids();
    int reconciled = 0;
    bool refreshNoted = false;
    if (!isDrainCurrent(generation, token)) co_return Outcome::interrupted;

    for (const QString& id : ids) {
        if (!isDrainCurrent(generation, token)) co_return Outcome::interrupted;
        // Only screenshots settled to the end count. The limit is tested before the skip below, so
        // after 16 settled ones any further id ends the pass, even one already reconciled.
        if (reconciled >= reconciledPerPass) co_return Outcome::needsAnotherPass;
        if (m_pendingRefreshes.size() > pendingRefreshLimit) co_return Outcome::needsAnotherPass;

        const int revision = revisionOf(id);
        const auto settled = m_cacheReconciledRevisions.constFind(id);
        if ((settled != m_cacheReconciledRevisions.cend() && *settled == revision) || !m_queue.contains(id)) continue;
        const ScreenshotSource source = *m_queue.find(id);
        if (m_runPhase.kind == RunPhase::Kind::draining) {
            m_runPhase.activity = DrainActivity::reconciling;
            m_runPhase.reconcilingAssetId = id;
        }
        // Whether the screenshot is unchanged and still queued after an await.
        const auto unchanged = [this, &id, revision] { return revisionOf(id) == revision && m_queue.contains(id); };

        auto reading = readRecord(id);
        const RecordRead read = co_await std::move(reading);
        if (read.failed) {
            AppLogger::warning(QStringLiteral("Low-OCR cache reconciliation will retry after a record read failure"),
                               Category::searchIndexing);
            restoreProcessingActivity();
            co_return Outcome::retryAfterFailure;
        }
        const std::optional<Record>& record = read.record;
        if (!isDrainCurrent(generation, token)) {
            restoreProcessingActivity();
            co_return Outcome::interrupted;
        }
        // A changed or dequeued screenshot is passed over without being marked; if it is still
        // queued, the check at the end asks for another pass.
        if (!unchanged()) {
            restoreProcessingActivity();
            continue;
        }

        auto fetching = m_dependencies.cachedOCR(id);
        const std::optional<QString> text = co_await std::move(fetching);
        if (!isDrainCurrent(generation, token)) {
            restoreProcessingActivity();
            co_return Outcome::interrupted;
        }
        if (!unchanged()) {
            restoreProcessingActivity();
            continue;
        }

        // A record with other settings is always outdated. With matching settings and low OCR, the
        // record is checked against the image only while the model files are missing, and a
        // withdrawn one is left alone. With the files installed, a matching record falls only when
        // the text is no longer low OCR.
        const bool lowOCR = isLowOCRText(text);
        const bool matches = record && record->matchesCurrentSettings(m_settingsHash);
        bool invalidate = false;
        if (record && lowOCR && artifactsMissing) {
            if (!matches) {
                invalidate = true;
            } else if (!record->isWithdrawn()) {
                auto verifying = verifyRecordAgainstImage(source, *record, revision, generation, token);
                const ImageVerification verdict = co_await std::move(verifying);
                // The verifier has already restored the activity before reporting an interruption;
                // for a skip it has not, so that is done here.
                if (verdict == ImageVerification::interrupted) co_return Outcome::interrupted;
                if (verdict == ImageVerification::skip) {
                    restoreProcessingActivity();
                    continue;
                }
                invalidate = verdict == ImageVerification::invalidate;
            }
        } else if (record) {
            invalidate = matches ? !lowOCR : true;
        }

        // Picks up a refresh that an earlier run left unfinished. While a drain runs,
        // notePendingRefresh only lists it, as no refresh can start.
        if (record && record->metadataRefreshPending == true) {
            notePendingRefresh(id, revision);
            refreshNoted = true;
        }
        if (invalidate && record && !record->isWithdrawn()) {
            bool writeFailed = false;
            try {
                // The tombstone is stored before the invalidation is posted, so that a listener
                // reading the record in response finds the new state. An already withdrawn record
                // is not written again.
                auto storing = m_dependencies.storeRecord(id, Record::metadataRefreshTombstone(m_settingsHash));
                co_await std::move(storing);
            } catch (...) {
                writeFailed = true;
            }
            if (writeFailed) {
                AppLogger::warning(QStringLiteral("Low-OCR cache reconciliation will retry after a record update failure"),
                                   Category::searchIndexing);
                restoreProcessingActivity();
                co_return Outcome::retryAfterFailure;
            }
            m_dependencies.postMetadataInvalidation({id});
            if (!isDrainCurrent(generation, token)) {
                restoreProcessingActivity();
                co_return Outcome::interrupted;
            }
            if (!isAssetCurrent(id, revision, generation) || !m_queue.contains(id)) {
                restoreProcessingActivity();
                continue;
            }
            if (removeScheduledRetry(id)) {
                rescheduleTransientRetryTimer();
                updateSearchImprovementStatus();
            }
            notePendingRefresh(id, revision);
            refreshNoted = true;
        }

        // Low OCR keeps the screenshot queued for a batch and remembers the revision. Otherwise
        // both entries go, so that queueing it again later starts a fresh comparison.
        if (lowOCR) {
            m_cacheReconciledRevisions.insert(id, revision);
        } else {
            m_queue.remove(id);
            m_cacheReconciledRevisions.remove(id);
            if (removeScheduledRetry(id)) {
                rescheduleTransientRetryTimer();
                updateSearchImprovementStatus();
            }
        }
        restoreProcessingActivity();
        ++reconciled;
    }
    // A noted refresh also asks for another pass, which ends this drain and lets finishDrain force
    // the refresh before a batch is taken.
    if (refreshNoted || hasUnreconciledQueuedAssets()) co_return Outcome::needsAnotherPass;
    co_return Outcome::complete;
}

// Rebuilds the worker input with the size limit, encoder and settings text that prepareAsset uses,
// so that the hash can be compared with the stored one.
QCoro::Task<LowOCRVisualDescriptionService::ImageVerification>
LowOCRVisualDescriptionService::verifyRecordAgainstImage(ScreenshotSource source, Record record, int revision,
                                                         quint64 generation, CancellationToken token) {
    const QString id = source.id();
    auto loading = m_dependencies.loadImage(source, VisualSettingsFingerprint::maxLongSide);
    const std::optional<QImage> image = co_await std::move(loading);
    // An image that cannot be loaded proves nothing about the record, so the record stays.
    if (!image) co_return ImageVerification::keep;
    if (!isDrainCurrent(generation, token)) {
        restoreProcessingActivity();
        co_return ImageVerification::interrupted;
    }
    if (!isAssetCurrent(id, revision, generation) || !m_queue.contains(id)) co_return ImageVerification::skip;
    if (!passesVisualImageGate(image->size())) co_return ImageVerification::invalidate;
    const std::optional<QByteArray> jpeg = encodeWorkerJPEG(*image);
    if (!jpeg) co_return ImageVerification::invalidate;
    const bool differs = computeVisualInputHash(*jpeg, m_dependencies.settings->text()) != record.inputHash;
    co_return differs ? ImageVerification::invalidate : ImageVerification::keep;
}

} // namespace glimmerdeck::descriptions
