/*
 * Takes screenshots from the queue, sends those that need a description to the worker and decides
 * what becomes of them if the run fails. Preparation turns a screenshot into worker input and
 * checks it against the stored record, which may settle it without a run. The run then resolves
 * the model files, writes the request, frees the app's own models, starts the worker and applies
 * its results. Revision and generation are noted when a screenshot is taken and compared again
 * after suspensions, since it may change or work may be restarted meanwhile. Failures are sorted
 * into kinds that either requeue the screenshots or record a failure for them.
 */
#include "descriptions/LowOCRVisualDescriptionService.h"

#include "core/VisualWorkerWorkspace.h"
#include "descriptions/LaunchWorker.h"
#include "descriptions/VisualDescriptionError.h"
#include "descriptions/VisualWorkerProcess.h"
#include "descriptions/WriteWorkerRequest.h"
#include "logging/AppLogger.h"

#include <algorithm>
#include <exception>

namespace glimmerdeck::descriptions {

using library::ScreenshotSource;
using AppLogger::Category;

namespace {

// Shared between the screenshots a batch takes and the refreshes already pending, so a backlog of
// refreshes makes the next batch smaller.
constexpr int maxTakenPerBatch = 16;

// Removes the batch's workspace on every way out of the worker run.
class WorkspaceRemoval {
public:
    explicit WorkspaceRemoval(QString path) : m_path(std::move(path)) {}
    ~WorkspaceRemoval() { VisualWorkerWorkspace::remove(m_path); }
    WorkspaceRemoval(const WorkspaceRemoval&) = delete;
    WorkspaceRemoval& operator=(const WorkspaceRemoval&) = delete;

private:
    QString m_path;
};

// How a failed worker run is treated.
enum class BatchFailure {
    cancelled,
    timedOut,
    modelFilesMissing,
    // The machine cannot run the worker now (no worker, no start, no model load, no workspace): not the
    // screenshots' fault, so they are requeued without records.
    environment,
    // Anything else, the worker's unusable replies included: each screenshot gets a record.
    other,
};

struct ClassifiedFailure {
    BatchFailure kind;
    QString cause; // for environment failures
};

// Rethrows the stored exception to sort it by type. Whatever no handler recognises ends as
// "other", which leads to failure records instead of a requeue.
ClassifiedFailure classify(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return {BatchFailure::cancelled, {}};
    } catch (const VisualDescriptionError& failure) {
        switch (failure.kind()) {
        case VisualDescriptionError::Kind::workerTimedOut: return {BatchFailure::timedOut, {}};
        case VisualDescriptionError::Kind::invalidModelArtifacts: return {BatchFailure::modelFilesMissing, {}};
        case VisualDescriptionError::Kind::workerUnavailable:
            return {BatchFailure::environment, QStringLiteral("worker unavailable")};
        case VisualDescriptionError::Kind::workerModelLoadFailed:
            return {BatchFailure::environment, QStringLiteral("model load failed")};
        case VisualDescriptionError::Kind::filteredOutput:
        case VisualDescriptionError::Kind::invalidWorkerResponse: return {BatchFailure::other, {}};
        }
    } catch (const VisualWorkerLaunchError&) {
        return {BatchFailure::environment, QStringLiteral("worker start failed")};
    } catch (const VisualWorkerWorkspaceError&) {
        return {BatchFailure::environment, QStringLiteral("workspace not writable")};
    } catch (...) {
    }
    return {BatchFailure::other, {}};
}

} // namespace

// Pops screenshots until a limit is reached, the queue is empty or something more urgent stops it,
// and returns what is ready by then. The taken ids include those that turned out to need no worker
// run.
QCoro::Task<LowOCRVisualDescriptionService::BatchTake>
LowOCRVisualDescriptionService::prepareNextBatch(CancellationToken token) {
    const int pending = int(m_pendingRefreshes.size());
    // With 10 refreshes pending, 6 screenshots may be taken; with 16, none. The count is read once
    // although withdrawals below can add refreshes: those belong to screenshots taken here, which
    // the take limit already counts.
    const int takeLimit = maxTakenPerBatch - pending;
    const int preparedLimit = std::min({takeLimit, workerBatchSize, m_workerBatchLimit});
    BatchTake batch;
    // Tested again on each round because core processing can begin while a preparation is
    // suspended.
    while (m_coreProcessingCount == 0) {
        if (!m_interactiveSearchLeaseTokens.isEmpty() || pending > maxTakenPerBatch ||
            int(batch.prepared.size()) >= preparedLimit || int(batch.taken.size()) >= takeLimit || m_queue.isEmpty() ||
            token.isCancelled())
            break;
        auto [id, source] = *m_queue.popFront();
        m_cacheReconciledRevisions.remove(id);
        // Nothing in this function removes the mark again; the ids in batch.taken tell the caller
        // which screenshots it covers, on the early returns as well.
        m_inFlightAssetIDs.insert(id);
        batch.taken.insert(id);
        // Noted before the first suspension, so that later checks compare with the state in which
        // the screenshot was taken.
        const int revision = revisionOf(id);
        const quint64 generation = m_workGeneration;

        auto preparing = prepareAsset(source, revision, generation);
        std::optional<PreparedInput> input = co_await std::move(preparing);
        bool admitted = false;
        if (input) {
            auto evaluating = evaluateCachedPreparation(input->inputHash, source, revision, generation);
            admitted = co_await std::move(evaluating);
        }
        if (token.isCancelled()) {
            // Returns this screenshot to the head of the queue; those prepared in earlier rounds
            // stay in the returned batch for the caller to deal with.
            requeueAtFront(source, revision, generation);
            co_return batch;
        }
        if (!admitted) {
            // Not admitted yet queued again, as after an unreadable record: carrying on could pop
            // the same screenshot straight away and spin, so the batch ends with a delay.
            if (m_queue.contains(id)) {
                batch.delay = 1;
                co_return batch;
            }
            continue;
        }
        m_activeGenerationAssetIDs.insert(id);
        updateSearchImprovementStatus();
        batch.prepared.append(PreparedAsset{source, id, std::move(input->jpeg), input->inputHash, revision, generation});
    }
    co_return batch;
}

// Returns true if the worker should describe this input. False means that the stored record
// settles it, that a retry is scheduled for later, that the screenshot has changed, or that it was
// requeued because the store could not be read or written.
QCoro::Task<bool> LowOCRVisualDescriptionService::evaluateCachedPreparation(QString inputHash, ScreenshotSource source,
                                                                            int revision, quint64 generation) {
    const QString id = source.id();
    auto reading = readRecord(id);
    const RecordRead read = co_await std::move(reading);
    // A failed read is not the same as having no record: going on would run the worker for a
    // screenshot that may already have its description.
    if (read.failed) {
        requeueForReconciliation(source, revision, generation);
        co_return false;
    }
    const std::optional<Record>& record = read.record;
    // The record was read across a suspension; a screenshot that changed meanwhile is dropped here
    // without touching its record.
    if (!isAssetCurrent(id, revision, generation)) co_return false;
    const QDateTime now = m_dependencies.now();
    if (!record) co_return true;

    const bool sameInput = record->matchesCurrentSettings(m_settingsHash) && record->inputHash == inputHash;
    // An empty description does not count as a result, so such a record falls through to the retry
    // checks.
    if (sameInput && record->description && !record->description->isEmpty()) co_return false; // reuse
    if (record->suppressesRetry(inputHash, m_settingsHash)) co_return false;
    if (record->defersRetry(inputHash, now, m_settingsHash)) {
        // Deferring implies the same input and a retry time, and it was tested after suppressing.
        m_scheduledTransientRetries.insert(id, ScheduledTransientRetry{QUuid::createUuid(), source, revision, generation,
                                                                       inputHash, record->failureCount,
                                                                       *record->nextRetryAt});
        // The new entry may be due before the one the timer is currently set for.
        rescheduleTransientRetryTimer();
        updateSearchImprovementStatus();
        co_return false;
    }
    // Same image and settings but no usable description, and no rule holds the retry back: the
    // worker gets another try and the record stays until then.
    if (sameInput) co_return true;

    // The record belongs to another image or other settings, so its text is withdrawn before a new
    // description is made.
    auto withdrawing = withdrawOutdatedRecord(id, revision, generation);
    const bool withdrawn = co_await std::move(withdrawing);
    if (!isAssetCurrent(id, revision, generation)) co_return false;
    if (withdrawn) co_return true;
    // The screenshot is still current but its old record could not be withdrawn, so it goes back
    // for another look instead of to the worker.
    requeueForReconciliation(source, revision, generation);
    co_return false;
}

// Overwrites the record with a tombstone, announces the change and notes that the screenshot's
// refresh is due. True means that the tombstone is stored and the screenshot is still the one the
// caller knew.
QCoro::Task<bool> LowOCRVisualDescriptionService::withdrawOutdatedRecord(QString assetId, int revision,
                                                                         quint64 generation) {
    if (generation != m_workGeneration || revision != revisionOf(assetId)) co_return false;
    bool stored = true;
    try {
        auto storing = m_dependencies.storeRecord(assetId, Record::metadataRefreshTombstone(m_settingsHash));
        co_await std::move(storing);
    } catch (...) {
        stored = false;
    }
    if (!stored) co_return false;
    // Posted before the check below because the stored metadata has changed, whether or not the
    // screenshot is still current.
    m_dependencies.postMetadataInvalidation({assetId});
    if (!isAssetCurrent(assetId, revision, generation)) co_return false;
    // A retry scheduled earlier was based on the record just replaced.
    if (removeScheduledRetry(assetId)) {
        rescheduleTransientRetryTimer();
        updateSearchImprovementStatus();
    }
    notePendingRefresh(assetId, revision);
    co_return true;
}

// Runs the batch and turns its outcome into the caller's next step. A normal end and the "other"
// failures return false with no delay; cancellation, timeouts, missing model files and environment
// failures return true, the last three with the drain delay.
QCoro::Task<LowOCRVisualDescriptionService::BatchEnd>
LowOCRVisualDescriptionService::processPreparedBatch(QList<PreparedAsset> prepared, CancellationToken token) {
    std::exception_ptr error;
    try {
        auto running = runWorkerBatch(prepared, token);
        co_await std::move(running);
    } catch (...) {
        // Kept for later because a coroutine may not co_await inside a catch handler, and two of
        // the failure paths do.
        error = std::current_exception();
    }
    if (!error) co_return BatchEnd{false, 0};

    const ClassifiedFailure failure = classify(error);
    switch (failure.kind) {
    case BatchFailure::cancelled:
        requeuePreparedAssets(prepared);
        co_return BatchEnd{true, 0};
    case BatchFailure::timedOut: {
        auto handling = handleWorkerTimeout(prepared);
        co_await std::move(handling);
        co_return BatchEnd{true, drainDelaySeconds};
    }
    case BatchFailure::modelFilesMissing:
        requeuePreparedAssets(prepared);
        co_return BatchEnd{true, drainDelaySeconds};
    case BatchFailure::environment:
        handleWorkerEnvironmentFailure(prepared, failure.cause);
        co_return BatchEnd{true, drainDelaySeconds};
    case BatchFailure::other: break;
    }
    auto recording = recordWorkerFailureForBatch(prepared);
    co_await std::move(recording);
    co_return BatchEnd{false, 0};
}

QCoro::Task<> LowOCRVisualDescriptionService::runWorkerBatch(QList<PreparedAsset> prepared, CancellationToken token) {
    const QString workspace = m_dependencies.makeWorkspaceURL();
    // Done before the guard exists: if creation throws, the guard's removal does not run, and the
    // error is classed as an environment failure.
    VisualWorkerWorkspace::create(workspace);
    const WorkspaceRemoval removal(workspace);

    auto resolving = resolveArtifactsForBatch(token);
    const ModelArtifacts artifacts = co_await std::move(resolving);
    QList<PreparedAsset> kept;
    // Resolving the model files can take long, so screenshots that changed meanwhile are left out
    // before the request is written.
    for (const PreparedAsset& asset : prepared)
        if (isPreparedAssetCurrent(asset)) kept.append(asset);
    // An empty rest ends the run without an error, so the caller treats it like a completed batch.
    if (kept.isEmpty()) co_return;

    QList<VisualWorkerImage> images;
    images.reserve(kept.size());
    for (const PreparedAsset& asset : kept) images.append(VisualWorkerImage{asset.assetId, asset.jpeg});
    const QString requestPath = writeWorkerRequest(images, artifacts, workspace, token);

    // Left until the request is written, so a batch that falls away earlier does not cost the app
    // its loaded models.
    auto releasing = m_dependencies.prepareModelResidency(token);
    co_await std::move(releasing);
    // The release may finish normally despite a cancellation; this keeps the worker from being
    // started after one.
    token.throwIfCancelled();
    // One current screenshot is enough to go on. The request is already written, so any that went
    // stale during the release still go through the worker.
    if (std::none_of(kept.cbegin(), kept.cend(), [this](const PreparedAsset& asset) { return isPreparedAssetCurrent(asset); }))
        co_return;

    auto running = runWorker(requestPath, token);
    const LowOCRVisualWorkerResponse response = co_await std::move(running);
    auto applying = applyWorkerResults(response.results, kept, token);
    co_await std::move(applying);
}

// Reports any failure except cancellation as invalid model artifacts and asks for a recovery, so
// the caller needs to know just one error for missing files.
QCoro::Task<LowOCRVisualDescriptionService::ModelArtifacts>
LowOCRVisualDescriptionService::resolveArtifactsForBatch(CancellationToken token) {
    std::optional<ModelArtifacts> artifacts;
    std::exception_ptr error;
    try {
        auto resolving = m_dependencies.resolveArtifacts(token);
        artifacts = co_await std::move(resolving);
        // The live resolver ignores the token it is given, so a cancellation during the wait is
        // noticed here.
        token.throwIfCancelled();
    } catch (const CancellationError&) {
        // Passed on unchanged: a cancelled batch says nothing about the model files and must not
        // start a recovery.
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        startArtifactRecovery();
        throw VisualDescriptionError(VisualDescriptionError::Kind::invalidModelArtifacts);
    }
    co_return *artifacts;
}

// Narrows down a hanging image by halving: a batch of 8 that times out sets the limit to 4, then
// 2, then 1, and at 1 the failure is recorded against that screenshot. prepareNextBatch applies
// the limit to the batches that follow.
QCoro::Task<> LowOCRVisualDescriptionService::handleWorkerTimeout(QList<PreparedAsset> prepared) {
    ++m_consecutiveWorkerTimeouts;
    qsizetype requeued = 0;
    if (prepared.size() == 1) {
        // A lone screenshot that times out is the likely cause: it gets a record and a later retry, so
        // that it cannot hold up the queue behind it.
        auto recording = recordFailure(prepared.first(), FailureReason::workerFailure);
        co_await std::move(recording);
    } else {
        // The hanging image is among these: they go to the worker in halves until it stands alone.
        m_workerBatchLimit = std::max(1, int(prepared.size() / 2));
        requeuePreparedAssets(prepared);
        requeued = prepared.size();
    }
    AppLogger::warning(QStringLiteral("Low-OCR visual worker timed out after %1s; requeued %2 assets (consecutive timeouts: %3)")
                           .arg(kVisualWorkerDeadline.count())
                           .arg(requeued)
                           .arg(m_consecutiveWorkerTimeouts),
                       Category::searchIndexing);
    pauseAfterWorkerTimeouts();
}

// Counts into the same counter as the timeouts, so a mix of both leads to a pause as well. The
// batch limit stays as it is, because smaller batches would not help a worker that cannot run.
void LowOCRVisualDescriptionService::handleWorkerEnvironmentFailure(const QList<PreparedAsset>& prepared,
                                                                    const QString& cause) {
    ++m_consecutiveWorkerTimeouts;
    // Requeued without failure records, so the screenshots carry no retry delay of their own once
    // the worker can run again.
    requeuePreparedAssets(prepared);
    AppLogger::warning(QStringLiteral("Low-OCR visual worker could not run (%1); requeued %2 assets (consecutive failures: %3)")
                           .arg(cause)
                           .arg(prepared.size())
                           .arg(m_consecutiveWorkerTimeouts),
                       Category::searchIndexing);
    pauseAfterWorkerTimeouts();
}

} // namespace glimmerdeck::descriptions
