#pragma once

#include "core/CancellationToken.h"
#include "core/TaskHandle.h"
#include "core/TaskScope.h"
#include "descriptions/AssetWorkQueue.h"
#include "descriptions/LowOCRVisualDescriptionDependencies.h"
#include "library/LibraryServiceHooks.h"
#include "processing/VisualDescriptionWorkControlling.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>

namespace glimmerdeck {
class ActorThread;
}

namespace glimmerdeck::descriptions {

class VisualWorkerProcess;

// Owns all background work on visual descriptions: a queue of screenshots whose recognised text may be
// too thin to search by, batches of them run through the worker program, each accepted sentence stored
// in visual_description_cache and re-embedded for search. It gives way at once to interactive
// searches, core processing and memory pressure, and never runs two batches at a time.
//
// An actor on its own thread: every operation runs there, one at a time, and lets others in at its
// waits, after which it tests again whether the work it carries is still current (the screenshot's
// revision and the work generation). Background tasks belong to the service's task scope, hold it
// weakly and report back with the token of their ownership, so a late report of a replaced task
// changes nothing. Made with create() and held by shared pointers; it may be released from any
// thread (a release on its own thread is finished on the main thread).
class LowOCRVisualDescriptionService final : public library::VisualDescriptionRevisions,
                                             public processing::VisualDescriptionWorkControlling,
                                             public std::enable_shared_from_this<LowOCRVisualDescriptionService> {
public:
    using Dependencies = LowOCRVisualDescriptionDependencies;
    using ModelArtifacts = LowOCRVisualModelArtifactPaths;

    // Held by a running interactive search; the service works again once every lease is released.
    struct InteractiveSearchLease {
        QUuid token;
        std::shared_ptr<LowOCRVisualDescriptionService> service;
    };

    static constexpr double drainDelaySeconds = 15;
    // Screenshots sent to one worker start, which loads the model anew each time.
    static constexpr int workerBatchSize = 4;

    // Throws std::invalid_argument naming a missing dependency.
    static std::shared_ptr<LowOCRVisualDescriptionService> create(Dependencies dependencies);
    // The process's service, made on first use over the dependencies the composition root installed
    // with setSharedDependencies, and kept for the process; nothing before they are.
    static std::shared_ptr<LowOCRVisualDescriptionService> shared();
    // Has no effect once the shared service exists.
    static void setSharedDependencies(Dependencies dependencies);

    ~LowOCRVisualDescriptionService() override;
    LowOCRVisualDescriptionService(const LowOCRVisualDescriptionService&) = delete;
    LowOCRVisualDescriptionService& operator=(const LowOCRVisualDescriptionService&) = delete;

    // Queues screenshots for a description, first come first served; one already queued, taken by the
    // running batch or being renamed is skipped. Starts nothing.
    QCoro::Task<> enqueue(QList<library::ScreenshotSource> sources);
    // Arranges the next batch after `delaySeconds` (at once for 0 or less), unless work may not run now,
    // one is already arranged or running, or a metadata refresh takes the turn.
    QCoro::Task<> scheduleDrain(double delaySeconds) override;
    // Raises the screenshot's revision and forgets its queued and pending work.
    QCoro::Task<> noteAssetRevision(QString assetId) override;
    // The settings hash: SHA-256 of the settings fingerprint in lower-case hexadecimal. Any thread.
    QString settingsDigest() const override;

    // Pre-emption. Each operation that yields cancels the scheduled and running work, kills a running
    // worker and returns once the cancelled tasks have ended.
    // Throws CancellationError when `token` is cancelled while it waits; no token is left behind then.
    QCoro::Task<InteractiveSearchLease> acquireInteractiveSearchLease(CancellationToken token = {});
    // A token that is not held is ignored. The last release hands over to a refresh or a batch 15 s later.
    QCoro::Task<> releaseInteractiveSearchLease(QUuid token);
    // Answers the work generation, which the matching end passes back.
    QCoro::Task<quint64> beginCoreProcessing();
    // An end of an older generation changes nothing. Queues the screenshots.
    QCoro::Task<> endCoreProcessing(quint64 generation, QList<library::ScreenshotSource> sources);
    QCoro::Task<> resumeAfterArtifactsReady();
    QCoro::Task<> resumeAfterSuspension();
    QCoro::Task<> stop(QString reason) override;
    // The first half of resumeAfterSuspension, for a caller that starts the work itself.
    QCoro::Task<> liftTemporarySuspension() override;
    QCoro::Task<bool> startMetadataRefreshIfNeeded(bool force, double delaySeconds) override;
    // Drops all enrichment work of the current generation and stays suspended.
    QCoro::Task<> cancelEnrichmentAndWait(bool clearQueue);
    // Runs `rename` (of the file at `oldAssetId` to `newSource`) with the screenshot's work set aside,
    // and queues the screenshot again under its new (or, when `rename` throws, old) location when it
    // had work. Rethrows the rename's error.
    QCoro::Task<> handleRename(QString oldAssetId, library::ScreenshotSource newSource,
                               std::function<QCoro::Task<>()> rename);

private:
    friend class LowOCRVisualDescriptionServiceTestPeer; // tests look at the state between operations

    using Record = library::LowOCRVisualDescriptionRecord;
    using FailureReason = library::LowOCRVisualDescriptionFailureReason;

    // A background task: active with its task and a fresh token, or idle.
    struct TaskOwnership {
        std::shared_ptr<TaskHandle> task;
        QUuid token;
        bool isActive() const { return task != nullptr; }
        bool isOwnedBy(const QUuid& other) const { return task && token == other; }
    };

    enum class DrainActivity { processing, reconciling, worker };
    struct RunPhase {
        enum class Kind { idle, scheduled, draining };
        Kind kind = Kind::idle;
        std::shared_ptr<TaskHandle> task; // scheduled or draining
        DrainActivity activity = DrainActivity::processing;
        QString reconcilingAssetId;                   // reconciling
        std::shared_ptr<VisualWorkerProcess> process; // worker

        static RunPhase with(Kind kind, std::shared_ptr<TaskHandle> task) {
            RunPhase phase;
            phase.kind = kind;
            phase.task = std::move(task);
            return phase;
        }
    };

    // One screenshot ready for the worker, with the revision and work generation at which its
    // preparation began.
    struct PreparedAsset {
        library::ScreenshotSource asset;
        QString assetId;
        QByteArray jpeg;
        QString inputHash;
        int revision = 0;
        quint64 workGeneration = 0;
    };
    struct PreparedInput {
        QByteArray jpeg;
        QString inputHash;
    };

    struct ScheduledTransientRetry {
        QUuid id;
        library::ScreenshotSource asset;
        int revision = 0;
        quint64 workGeneration = 0;
        QString inputHash;
        qint64 failureCount = 0;
        QDateTime retryAt;
    };

    enum class CacheReconciliationOutcome { complete, needsAnotherPass, retryAfterFailure, interrupted };
    enum class ImageVerification { keep, invalidate, skip, interrupted };
    // Accepted, skipped (the screenshot changed meanwhile: neither), or the failure recorded.
    struct WorkerResultOutcome {
        bool accepted = false;
        std::optional<FailureReason> failure;
    };
    enum class StoreAcceptedOutcome { stored, superseded, writeFailed };

    struct BatchTake {
        QList<PreparedAsset> prepared;
        QSet<QString> taken;
        double delay = 0;
    };
    struct BatchEnd {
        bool forceRefresh = false;
        double delay = 0;
    };

    explicit LowOCRVisualDescriptionService(Dependencies dependencies);

    template <typename F> auto onService(F fn);
    // Starts a background task in the service's scope on the service's thread.
    std::shared_ptr<TaskHandle> startTask(TaskHandle::Body body);
    TaskOwnership startOwnedTask(std::function<QCoro::Task<>(CancellationToken, QUuid)> body);
    static void cancelAndClear(TaskOwnership& ownership);
    void shutDown();

    // State and scheduling (LowOCRVisualDescriptionService.cpp).
    int revisionOf(const QString& assetId) const;
    bool workIsBlocked() const; // suspended, core processing or a lease
    void enqueueOnService(const QList<library::ScreenshotSource>& sources);
    void scheduleDrainOnService(double delaySeconds);
    void noteAssetRevisionOnService(const QString& assetId);
    bool removeScheduledRetry(const QString& assetId);
    // The screenshot's record (none when absent), or `failed` when it could not be read.
    struct RecordRead {
        std::optional<Record> record;
        bool failed = false;
    };
    QCoro::Task<RecordRead> readRecord(QString assetId);

    // Drain and reconciliation (LowOCRVisualDescriptionDrain.cpp).
    void drain();
    bool hasUnreconciledQueuedAssets() const;
    bool isDrainCurrent(quint64 generation, const CancellationToken& token) const;
    QCoro::Task<> runDrain(CancellationToken token);
    QCoro::Task<> runDrainSteps(CancellationToken token);
    QCoro::Task<CacheReconciliationOutcome> reconcileCachedRecords(bool artifactsMissing, CancellationToken token);
    QCoro::Task<ImageVerification> verifyRecordAgainstImage(library::ScreenshotSource source, Record record,
                                                            int revision, quint64 generation, CancellationToken token);
    void finishDrain(bool forceRefresh, double retryDelay);
    void restoreProcessingActivity();

    // Preparation (LowOCRVisualDescriptionPreparation.cpp).
    QCoro::Task<std::optional<PreparedInput>> prepareAsset(library::ScreenshotSource source, int revision,
                                                           quint64 generation);
    QCoro::Task<bool> withdrawIneligibleAsset(QString assetId, int revision, quint64 generation);

    // Batch assembly and the worker run (LowOCRVisualDescriptionBatch.cpp).
    QCoro::Task<BatchTake> prepareNextBatch(CancellationToken token);
    QCoro::Task<bool> evaluateCachedPreparation(QString inputHash, library::ScreenshotSource source, int revision,
                                                quint64 generation);
    QCoro::Task<bool> withdrawOutdatedRecord(QString assetId, int revision, quint64 generation);
    QCoro::Task<BatchEnd> processPreparedBatch(QList<PreparedAsset> prepared, CancellationToken token);
    QCoro::Task<> runWorkerBatch(QList<PreparedAsset> prepared, CancellationToken token);
    QCoro::Task<ModelArtifacts> resolveArtifactsForBatch(CancellationToken token);
    QCoro::Task<> handleWorkerTimeout(QList<PreparedAsset> prepared);
    void handleWorkerEnvironmentFailure(const QList<PreparedAsset>& prepared, const QString& cause);

    // The worker run (LowOCRVisualDescriptionWorkerRun.cpp).
    QCoro::Task<LowOCRVisualWorkerResponse> runWorker(QString requestPath, CancellationToken token);
    void noteWorkerStarted(const std::shared_ptr<VisualWorkerProcess>& process);
    void terminateWorkerProcess(const std::shared_ptr<VisualWorkerProcess>& process);

    // Results (LowOCRVisualDescriptionResults.cpp).
    QCoro::Task<> applyWorkerResults(QList<LowOCRVisualWorkerResponse::Result> results,
                                     QList<PreparedAsset> prepared, CancellationToken token);
    QCoro::Task<WorkerResultOutcome> applyWorkerResult(std::optional<LowOCRVisualWorkerResponse::Result> result,
                                                       PreparedAsset prepared);
    QCoro::Task<StoreAcceptedOutcome> storeAcceptedDescription(QString text, PreparedAsset prepared);
    QCoro::Task<> recordWorkerFailureForBatch(QList<PreparedAsset> prepared);

    // Time-outs, failures and retries (LowOCRVisualDescriptionRetries.cpp).
    bool isPreparedAssetCurrent(const PreparedAsset& prepared) const;
    bool isAssetCurrent(const QString& assetId, int revision, quint64 generation) const;
    void pauseAfterWorkerTimeouts();
    void finishWorkerTimeoutPause(const QUuid& token, bool completed);
    void cancelWorkerTimeoutPause();
    QCoro::Task<std::optional<Record>> recordFailure(PreparedAsset prepared, FailureReason reason);
    void scheduleTransientRetryIfNeeded(const PreparedAsset& prepared, const Record& record);
    void rescheduleTransientRetryTimer();
    void releaseDueTransientRetries(const QUuid& token, const QDateTime& referenceDate, bool completed);
    void requeuePreparedAssets(const QList<PreparedAsset>& prepared);
    void requeueAtFront(const library::ScreenshotSource& source, int revision, quint64 generation);
    void requeueForReconciliation(const library::ScreenshotSource& source, int revision, quint64 generation);

    // Metadata refresh (LowOCRVisualDescriptionRefresh.cpp).
    void notePendingRefresh(const QString& assetId, int revision);
    void updateSearchImprovementStatus();
    bool startMetadataRefreshOnService(bool force, double delaySeconds);
    // Whether the run stopped on a failed refresh.
    QCoro::Task<bool> runMetadataRefresh(CancellationToken token);
    bool refreshMayContinue(const CancellationToken& token) const;
    void noteFailedRefresh(const QString& assetId);
    void finishMetadataRefresh(const QUuid& token, bool runFailed);
    QCoro::Task<bool> completeMetadataRefresh(QString assetId, int revision);

    // Model-file recovery (LowOCRVisualDescriptionArtifactRecovery.cpp).
    bool artifactRecoveryIsBlocked() const;
    void startArtifactRecovery();
    void finishArtifactRecovery(bool succeeded, const QUuid& token);
    void scheduleArtifactRecoveryRetry();
    void artifactRecoveryRetryFired(const QUuid& token);

    // Pre-emption (LowOCRVisualDescriptionPreemption.cpp).
    void cancelScheduledDrain();
    std::shared_ptr<TaskHandle> preemptDrain();
    void killRunningWorker();
    QCoro::Task<InteractiveSearchLease> acquireLeaseOnService(CancellationToken token);
    void releaseLeaseOnService(const QUuid& token);
    QCoro::Task<quint64> beginCoreProcessingOnService();
    void endCoreProcessingOnService(quint64 generation, const QList<library::ScreenshotSource>& sources);
    void resumeAfterArtifactsReadyOnService();
    void resumeAfterSuspensionOnService();
    QCoro::Task<> stopOnService(QString reason);
    QCoro::Task<> cancelEnrichmentOnService(bool clearQueue);
    QCoro::Task<> handleRenameOnService(QString oldAssetId, library::ScreenshotSource newSource,
                                        std::function<QCoro::Task<>()> rename);

    const Dependencies m_dependencies;
    const QString m_settingsHash;

    AssetWorkQueue<library::ScreenshotSource> m_queue; // the queue with its order
    RunPhase m_runPhase;
    TaskOwnership m_refreshOwnership;
    int m_coreProcessingCount = 0;
    QSet<QUuid> m_interactiveSearchLeaseTokens;
    AssetWorkQueue<int> m_pendingRefreshes; // the pending refreshes in order, with their revisions
    QHash<QString, int> m_cacheReconciledRevisions;
    QHash<QString, int> m_assetRevisions;
    QSet<QString> m_renamingAssetIDs;
    bool m_temporarilySuspended = false;
    TaskOwnership m_artifactResolutionOwnership;
    TaskOwnership m_artifactRecoveryRetryOwnership;
    int m_artifactRecoveryFailureCount = 0;
    quint64 m_workGeneration = 0;
    int m_consecutiveWorkerTimeouts = 0;
    TaskOwnership m_workerTimeoutBackoffOwnership;
    QHash<QString, ScheduledTransientRetry> m_scheduledTransientRetries;
    TaskOwnership m_transientRetryOwnership;
    QSet<QString> m_inFlightAssetIDs;
    QSet<QString> m_activeGenerationAssetIDs;
    bool m_lastReportedSearchImprovementStatus = false;
    // Screenshots sent to one worker start: 4, halved after each time-out down to 1, 4 again after a reply.
    int m_workerBatchLimit = workerBatchSize;
    // Failed refreshes in a row per screenshot; the third gives up on it.
    QHash<QString, int> m_consecutiveRefreshFailures;

    std::unique_ptr<ActorThread> m_thread;
    TaskScope m_tasks; // last: the tasks end before anything they touch goes
};

} // namespace glimmerdeck::descriptions
