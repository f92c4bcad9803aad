#pragma once

#include "core/Clock.h"
#include "core/NotificationCenter.h"
#include "core/Settings.h"
#include "core/TaskHandle.h"
#include "processing/ActiveProcessingCheckpoint.h"
#include "processing/FileRenameTracker.h"
#include "processing/FolderNamedText.h"
#include "processing/MemoryPressureController.h"
#include "processing/NetworkRetryController.h"
#include "processing/ProcessingRetryController.h"
#include "processing/ScreenshotMachineEvent.h"
#include "processing/ScreenshotMachineState.h"
#include "processing/ScreenshotStateMachineDependencies.h"
#include "processing/ScreenshotWorkLedger.h"
#include "processing/SleepPhase.h"
#include "processing/SourceLoadingState.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace glimmerdeck::processing {

// Where the state machine listens: "NetworkStatusChanged" always, "SearchImprovementStatusDidChange"
// when asked (the app asks).
struct ScreenshotStateMachineNotifications {
    // The default centre when null; must outlive the machine.
    NotificationCenter* center = nullptr;
    bool observeSearchImprovement = true;
};

// The one main-thread coordinator of library indexing. Every library change, run outcome and
// lifecycle signal enters through handle(); the machine keeps the work ledger, takes pending
// screenshots in batches of the dependencies' `batchSize` into cancellable processing runs, and publishes its state and
// status line as properties that notify only on a real change.
//
// A run is a main-thread task identified by a token. After every await it goes on only while its
// token is still the current one, its reset barrier is unchanged, it is not cancelled and no
// quiescing flag is set; otherwise it stops without touching shared state. Every task holds the
// machine weakly (QPointer), so a machine that is gone is simply not called back.
class ScreenshotStateMachine final : public QObject {
    Q_OBJECT
    Q_PROPERTY(glimmerdeck::processing::ScreenshotMachineState currentState READ currentState NOTIFY currentStateChanged)
    Q_PROPERTY(bool isProcessingIndicatorVisible READ isProcessingIndicatorVisible NOTIFY isProcessingIndicatorVisibleChanged)
    Q_PROPERTY(QString processingMessage READ processingMessage NOTIFY processingMessageChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(QString detailedStatusMessage READ detailedStatusMessage NOTIFY detailedStatusMessageChanged)
    Q_PROPERTY(QString currentOperation READ currentOperation NOTIFY currentOperationChanged)
    Q_PROPERTY(double progressPercentage READ progressPercentage NOTIFY progressPercentageChanged)
    Q_PROPERTY(bool showDetailedProgress READ showDetailedProgress NOTIFY showDetailedProgressChanged)
    Q_PROPERTY(QDateTime lastUpdated READ lastUpdated NOTIFY lastUpdatedChanged)
    Q_PROPERTY(QString currentProcessingFolderName READ currentProcessingFolderName NOTIFY currentProcessingFolderNameChanged)
    Q_PROPERTY(qint64 cumulativeProcessingCount READ cumulativeProcessingCount NOTIFY cumulativeProcessingCountChanged)
    Q_PROPERTY(qint64 assetsActuallyProcessedThisSession READ assetsActuallyProcessedThisSession NOTIFY assetsActuallyProcessedThisSessionChanged)
    Q_PROPERTY(qint64 sessionCompletedCount READ sessionCompletedCount NOTIFY sessionCompletedCountChanged)
    Q_PROPERTY(qint64 sessionLoadedCount READ sessionLoadedCount NOTIFY sessionLoadedCountChanged)
    Q_PROPERTY(glimmerdeck::processing::SourceLoadingState sourceLoadingState READ sourceLoadingState NOTIFY sourceLoadingStateChanged)
    Q_PROPERTY(qint64 totalExpectedSourceCount READ totalExpectedSourceCount WRITE setTotalExpectedSourceCount NOTIFY totalExpectedSourceCountChanged)
    Q_PROPERTY(qint64 sessionFetchedSourceCount READ sessionFetchedSourceCount WRITE setSessionFetchedSourceCount NOTIFY sessionFetchedSourceCountChanged)
    Q_PROPERTY(QSet<QString> activeProcessingSources READ activeProcessingSources NOTIFY activeProcessingSourcesChanged)
    Q_PROPERTY(qint64 addedFolderCount READ addedFolderCount NOTIFY addedFolderCountChanged)
    Q_PROPERTY(bool isDestructiveResetQuiescing READ isDestructiveResetQuiescing WRITE setDestructiveResetQuiescing NOTIFY isDestructiveResetQuiescingChanged)
    Q_PROPERTY(bool isTerminationQuiescing READ isTerminationQuiescing NOTIFY isTerminationQuiescingChanged)
    Q_PROPERTY(bool isInitialLoadComplete READ isInitialLoadComplete NOTIFY isInitialLoadCompleteChanged)
    Q_PROPERTY(bool isSearchIndexReady READ isSearchIndexReady NOTIFY isSearchIndexReadyChanged)
    Q_PROPERTY(bool isDeferredSearchImprovementPending READ isDeferredSearchImprovementPending NOTIFY isDeferredSearchImprovementPendingChanged)
    Q_PROPERTY(bool isStartupSearchBatchPending READ isStartupSearchBatchPending NOTIFY isStartupSearchBatchPendingChanged)
    Q_PROPERTY(QSet<QString> startupSearchTrackedAssetIds READ startupSearchTrackedAssetIds NOTIFY startupSearchTrackedAssetIdsChanged)
    Q_PROPERTY(std::optional<glimmerdeck::processing::ActiveProcessingCheckpoint> activeProcessingCheckpoint READ activeProcessingCheckpoint NOTIFY activeProcessingCheckpointChanged)
    Q_PROPERTY(bool isResumingInterruptedProcessing READ isResumingInterruptedProcessing NOTIFY isResumingInterruptedProcessingChanged)
    Q_PROPERTY(QSet<QString> resumeDiscoveredAssetIDs READ resumeDiscoveredAssetIDs NOTIFY resumeDiscoveredAssetIDsChanged)
    Q_PROPERTY(QSet<QString> resumeCompletedAssetIDs READ resumeCompletedAssetIDs NOTIFY resumeCompletedAssetIDsChanged)
    Q_PROPERTY(QSet<QString> resumeIneligibleAssetIDs READ resumeIneligibleAssetIDs NOTIFY resumeIneligibleAssetIDsChanged)
    Q_PROPERTY(bool isProcessingRetryDispatchActive READ isProcessingRetryDispatchActive NOTIFY isProcessingRetryDispatchActiveChanged)
    Q_PROPERTY(glimmerdeck::processing::SleepPhase sleepPhase READ sleepPhase NOTIFY sleepPhaseChanged)

public:
    using State = ScreenshotMachineState;
    using Event = ScreenshotMachineEvent;

    static constexpr double transientStatusSeconds = 6;
    // Network failures a screenshot may have and still be retried; network retries run this many at once.
    static constexpr std::int64_t maxNetworkRetries = 5;
    static constexpr std::size_t networkRetryBatchSize = 5;
    static inline const QString initialLoadCompleteKey = QStringLiteral("Glimmerdeck.isInitialLoadComplete");
    static inline const QString searchIndexReadyKey = QStringLiteral("Glimmerdeck.isSearchIndexReady");
    // The key of the photo library among the active processing sources (never shown: texts name the
    // library by its folder's name).
    static inline const QString iCloudSource = QStringLiteral("iCloud");

    using NotificationOptions = ScreenshotStateMachineNotifications;
    // Waits for a number of seconds; throws CancellationError once the token is cancelled.
    using SleepOperation = std::function<QCoro::Task<>(double seconds, CancellationToken cancel)>;

    // `settings` keeps the persisted readiness flags; `clock` times the transient status and, unless
    // given their own, the waits between network-retry batches, the wait before work resumes after a
    // wake and the memory brake's fallback wait.
    ScreenshotStateMachine(ScreenshotStateMachineDependencies dependencies, std::shared_ptr<ScreenshotWorkLedger> ledger,
                           std::shared_ptr<ProcessingRetryController> processingRetryController,
                           std::shared_ptr<Settings> settings, std::shared_ptr<Clock> clock,
                           NotificationOptions notifications = {}, SleepOperation networkRetrySleep = {},
                           SleepOperation wakeResumeSleep = {}, SleepOperation memoryPressureResumeSleep = {},
                           QObject* parent = nullptr);
    ~ScreenshotStateMachine() override;

    // The only way events enter.
    void handle(const Event& event);
    void applySourceLoadingChange(SourceLoadingChange change);

    // Runs (also called by the event handlers and the retries).
    void processAnyPendingAssets();
    void processAssets(const ScreenshotAssetSet& assets, bool isInitialProcessing);
    bool isSourceLoadingInProgress() const;
    void refreshStatusIfActive();
    // Stamps lastUpdated and presents the status line of the current state again, in any state.
    void presentCurrentStatus();

    // Admits the assets that are neither processed, known, handed to a run nor already pending.
    struct Admission {
        std::int64_t added = 0;
        std::int64_t duplicates = 0;
    };
    Admission enqueueNewAssets(const ScreenshotAssetSet& assets);

    // Asset tracking (ScreenshotStateMachineTracking.cpp).
    // Removes all Photos work from the ledger, the retries and the counters (the Photos library was
    // switched off).
    void clearPhotosProcessingState();
    // The screenshots no longer count as processed and have no processing retries left; the retries
    // are planned again once for them all.
    void forgetAssets(const QSet<QString>& assetIds);
    // Renames a screenshot's file (the operation throws on failure) once the run that holds the old
    // screenshot has ended; on success every tracked occurrence of `oldId` moves to `replacement`, on
    // failure every id stays as it was and the error is rethrown. Renames of different screenshots run
    // side by side.
    using FileRenameOperation = std::function<QCoro::Task<>()>;
    QCoro::Task<> trackFileRename(QString oldId, library::ScreenshotSource replacement, FileRenameOperation rename);
    // True while any rename has not ended: processing retries wait for it.
    bool isFileRenamePending() const { return m_fileRenames.isPending(); }

    // Status line.
    // Logged as given: a text that names a folder goes through the FolderNamedText overload.
    void setStatus(const QString& message, const std::optional<QString>& detail = std::nullopt);
    void showTransientStatus(const QString& text, double seconds);
    void registerLoggableSourceToken(const QUrl& folder);

    // Session counters and loading progress.
    void addLoadedCount(std::int64_t count);
    void resetSessionCounters();
    void refreshLoadingProgress();
    std::optional<QString> processingSourceSummary() const;

    // Readiness flags, startup search lock, checkpoint and resume.
    // The two flags are written through to the settings.
    void setInitialLoadComplete(bool value);
    void setSearchIndexReady(bool value);
    // The startup search lock: held from the start of the launch fetch of the Photos library until the
    // first live batch of that launch is processed. Published only: no work waits for it.
    void lockStartupSearch();
    void trackStartupSearchBatch(const QSet<QString>& assetIds);
    // Keeps the tracked ids still queued, handed to a run or in flight; unlocks when none is left.
    void refreshStartupSearchLock(const QString& reason);
    void unlockStartupSearch(const QString& reason);
    // Source loading, queued, handed-out or retried screenshots, or a processing state.
    bool hasActiveWork() const;
    // Clears the checkpoint once core work has drained (never while terminating).
    void reconcileProcessingCheckpoint();
    // While resuming an interrupted session: counts the screenshots met again toward the resume.
    void trackResumeCandidates(const ScreenshotAssetSet& assets);
    // The same for a library's worth: the sets are made on the pool and taken when nothing they were
    // made from moved meanwhile.
    QCoro::Task<> trackResumeCandidatesOffMainThread(ScreenshotAssetSet assets);
    // Sets of screenshots this large are tracked on the pool when an event brings them.
    static constexpr std::size_t resumeTrackingOnPoolFrom = 2048;
    void markResumeAssetCompleted(const QString& assetId);
    void markResumeIneligible(const QSet<QString>& assetIds);
    // (completed, total) while resuming with screenshots discovered; nothing otherwise.
    std::optional<std::pair<std::int64_t, std::int64_t>> resumeProgress() const;
    // Records the capture dates of the screenshots the asset-date catalog does not know yet.
    QCoro::Task<> recordMissingAssetDates(ScreenshotAssetSet assets);

    // Index rebuild (ScreenshotStateMachineRebuild.cpp).
    enum class DamagedStore { cacheDatabase, vectorStore };
    // A store found itself damaged, kept the damaged copy aside and began anew: what it held is made
    // again (text recognised again for the cache database, vectors embedded again for the vector
    // store), and the status says so until that work has drained. Main thread.
    void handleStoreDamage(DamagedStore store);
    // "Rebuilding the index: <done> of <total> screenshots…" while a rebuild runs; nothing otherwise.
    std::optional<QString> indexRebuildStatus() const;

    // Startup reconciliation (ScreenshotStateMachineStartup.cpp).
    // Once per launch, before the library's sources hand over their screenshots: loads the readiness
    // flags, looks for an interrupted session, heals the flags against one snapshot of the stored
    // index, rebuilds missing processed markers from cached text and fills the ledger's id sets,
    // leaving out the screenshots whose stored results are incomplete so that they are admitted again.
    // A destructive reset that begins meanwhile ends the pass without further writes. Main thread.
    QCoro::Task<> reconcileStartupState();

    // Processing and network retries.
    // Tries the network-pending screenshots now (connectivity came back, or the user refreshed): those
    // the processing retry also holds go back to it, the rest run in batches of 5 with growing waits.
    void retryNetworkPendingAssets();

    // Memory brake, sleep, wake and reset (ScreenshotStateMachineSuspension.cpp for the brake,
    // ScreenshotStateMachineSleep.cpp for the rest; sleep, wake and reset enter through handle()).
    // Makes and starts the memory-pressure source, once; its events reach handleMemoryPressureEvent
    // on the main thread. A warning pauses the deferred enrichment; critical pressure suspends
    // processing and frees caches and models; normal pressure, or 300 s without another event, undoes
    // that.
    void armMemoryBrake();
    void handleMemoryPressureEvent(platform::MemoryPressureEvents events);
    static constexpr double memoryPressureFallbackSeconds = 300;
    static constexpr double wakeResumeDelaySeconds = 2.0;

    // Set by the library session around a destructive reset.
    void setDestructiveResetQuiescing(bool value);
    // Stops all deferred work for good and returns the run that was going on, for the caller to await.
    std::shared_ptr<TaskHandle> beginTerminationQuiesce();

    // Observed values.
    const State& currentState() const { return m_currentState; }
    bool isProcessingIndicatorVisible() const { return m_isProcessingIndicatorVisible; }
    const QString& processingMessage() const { return m_processingMessage; }
    const QString& statusMessage() const { return m_statusMessage; }
    const QString& detailedStatusMessage() const { return m_detailedStatusMessage; }
    const QString& currentOperation() const { return m_currentOperation; }
    double progressPercentage() const { return m_progressPercentage; }
    bool showDetailedProgress() const { return m_showDetailedProgress; }
    const QDateTime& lastUpdated() const { return m_lastUpdated; }
    // Null while no folder is named.
    const QString& currentProcessingFolderName() const { return m_currentProcessingFolderName; }
    std::int64_t cumulativeProcessingCount() const { return m_cumulativeProcessingCount; }
    std::int64_t assetsActuallyProcessedThisSession() const { return m_assetsActuallyProcessedThisSession; }
    std::int64_t sessionCompletedCount() const { return m_sessionCompletedCount; }
    std::int64_t sessionLoadedCount() const { return m_sessionLoadedCount; }
    const SourceLoadingState& sourceLoadingState() const { return m_sourceLoadingState; }
    std::int64_t totalExpectedSourceCount() const { return m_totalExpectedSourceCount; }
    void setTotalExpectedSourceCount(std::int64_t count);
    std::int64_t sessionFetchedSourceCount() const { return m_sessionFetchedSourceCount; }
    void setSessionFetchedSourceCount(std::int64_t count);
    const QSet<QString>& activeProcessingSources() const { return m_activeProcessingSources; }
    std::int64_t addedFolderCount() const { return m_addedFolderCount; }
    bool isDestructiveResetQuiescing() const { return m_isDestructiveResetQuiescing; }
    bool isTerminationQuiescing() const { return m_isTerminationQuiescing; }
    bool isInitialLoadComplete() const { return m_isInitialLoadComplete; }
    // A write of the latest run that stored anything failed for want of disk space, and no run has
    // stored a screenshot since: indexing waits for room, and the resting status line says so.
    bool isDiskFull() const { return m_isDiskFull; }
    // The screenshots of `processed` whose vectors a ready model could make but the stores lack, and that
    // the vector backfill has not taken up yet this session: not caught up. Reads the stores' catalogues.
    static QCoro::Task<QSet<QString>> vectorsAwaitingBackfill(QPointer<ScreenshotStateMachine> self, QSet<QString> processed);
    static inline const QString diskFullStatus = QStringLiteral("The disk is full; indexing is paused");
    bool isSearchIndexReady() const { return m_isSearchIndexReady; }
    // The search models' readiness as last observed; none before they were first looked at.
    const std::optional<models::SearchModelReadiness>& searchModelReadiness() const { return m_lastObservedModelReadiness; }
    bool isDeferredSearchImprovementPending() const { return m_isDeferredSearchImprovementPending; }
    bool isStartupSearchBatchPending() const { return m_isStartupSearchBatchPending; }
    const QSet<QString>& startupSearchTrackedAssetIds() const { return m_startupSearchTrackedAssetIds; }
    const std::optional<ActiveProcessingCheckpoint>& activeProcessingCheckpoint() const { return m_activeProcessingCheckpoint; }
    bool isResumingInterruptedProcessing() const { return m_isResumingInterruptedProcessing; }
    const QSet<QString>& resumeDiscoveredAssetIDs() const { return m_resumeDiscoveredAssetIDs; }
    const QSet<QString>& resumeCompletedAssetIDs() const { return m_resumeCompletedAssetIDs; }
    const QSet<QString>& resumeIneligibleAssetIDs() const { return m_resumeIneligibleAssetIDs; }

    const ScreenshotWorkLedger& workLedger() const { return *m_ledger; }
    // For the Photos import router, which reserves screenshots it validates before queueing them.
    ScreenshotWorkLedger& workLedger() { return *m_ledger; }
    ScreenshotProcessingRunner& processingRunner() const { return *m_dependencies.processingRunner; }
    ProcessingRetryController& processingRetryController() { return *m_processingRetryController; }
    // Replaced when a reset is handled: work started before it compares and stops.
    const QUuid& resetPersistenceBarrierTaskToken() const { return m_resetPersistenceBarrierTaskToken; }
    const NetworkRetryController& networkRetryController() const { return m_networkRetryController; }
    const ProcessingRetryController& processingRetryController() const { return *m_processingRetryController; }
    MemoryPressureController& memoryPressureController() { return m_memoryPressureController; }
    const std::shared_ptr<TaskHandle>& processingTask() const { return m_processingTask; }
    // A processing-retry run owns the in-flight batch.
    bool isProcessingRetryDispatchActive() const { return m_isProcessingRetryDispatchActive; }
    // The network-retry batch task and the screenshots it has not yet handed to a batch.
    const std::shared_ptr<TaskHandle>& networkRetryBatchTask() const { return m_networkRetryBatchTask; }
    const ScreenshotAssetSet& networkRetryBatchRemainingAssets() const { return m_networkRetryBatchRemainingAssets; }
    const SleepPhase& sleepPhase() const { return m_sleepPhase; }
    // Present from a reset until its stored data is removed.
    const std::shared_ptr<TaskHandle>& resetPersistenceBarrierTask() const { return m_resetPersistenceBarrierTask; }

Q_SIGNALS:
    void currentStateChanged();
    void isProcessingIndicatorVisibleChanged();
    void processingMessageChanged();
    void statusMessageChanged();
    void detailedStatusMessageChanged();
    void currentOperationChanged();
    void progressPercentageChanged();
    void showDetailedProgressChanged();
    void lastUpdatedChanged();
    void currentProcessingFolderNameChanged();
    void cumulativeProcessingCountChanged();
    void assetsActuallyProcessedThisSessionChanged();
    void sessionCompletedCountChanged();
    void sessionLoadedCountChanged();
    void sourceLoadingStateChanged();
    void totalExpectedSourceCountChanged();
    void sessionFetchedSourceCountChanged();
    void activeProcessingSourcesChanged();
    void addedFolderCountChanged();
    void isDestructiveResetQuiescingChanged();
    void isTerminationQuiescingChanged();
    void isInitialLoadCompleteChanged();
    void isSearchIndexReadyChanged();
    void searchModelReadinessChanged();
    void isDeferredSearchImprovementPendingChanged();
    void isStartupSearchBatchPendingChanged();
    void startupSearchTrackedAssetIdsChanged();
    void activeProcessingCheckpointChanged();
    void isResumingInterruptedProcessingChanged();
    void resumeDiscoveredAssetIDsChanged();
    void resumeCompletedAssetIDsChanged();
    void resumeIneligibleAssetIDsChanged();
    void isProcessingRetryDispatchActiveChanged();
    void sleepPhaseChanged();

private:
    // What a run captured when it started.
    struct RunContext {
        ScreenshotAssetSet batch;
        bool isInitialProcessing = false;
        QUuid token;
        std::shared_ptr<TaskHandle> barrierTask;
        QUuid barrierToken;
        // The run this one superseded: awaited before the service is called, so that the service no
        // longer holds any of its screenshots in flight.
        std::shared_ptr<TaskHandle> supersededTask;
    };
    using ProcessingResult = ScreenshotProcessingService::ProcessingResult;

    template <typename T, typename U> void setIfChanged(T& field, U&& value, void (ScreenshotStateMachine::*changed)()) {
        if (field == value) return;
        field = std::forward<U>(value);
        Q_EMIT(this->*changed)();
    }
    void setLastUpdatedNow();

    // Dispatch and state (ScreenshotStateMachine.cpp).
    void dispatchAssetEvent(const Event& event);
    void dispatchLifecycleEvent(const Event& event);
    void transition(const State& state);
    void logUnhandledTransition(const Event& event);
    // The state's log text, its folder shown as the folder's token.
    QString loggableStateText(const State& state) const;
    // The token registered for the folder's name, else a token of the name itself.
    QString folderLogToken(const QString& name) const;
    bool isPhotosLibraryEnabled() const;
    bool isMemoryBrakeCritical() const;
    bool isQuiescing() const { return m_isDestructiveResetQuiescing || m_isTerminationQuiescing; }

    // Asset events and tracking (ScreenshotStateMachineAssets.cpp).
    void handleAssetsDetected(const ScreenshotAssetSet& assets, bool isInitial);
    // The tracking an event's screenshots get: a library's worth (the launch hands the whole library
    // over, already tracked) on the pool, fewer at once.
    void trackDetectedResumeCandidates(const ScreenshotAssetSet& assets);
    void handleICloudBatchDetected(const ScreenshotAssetSet& assets, std::int64_t batchNum);
    void queueICloudBatch(const ScreenshotAssetSet& assets, std::int64_t batchNum, const QString& phrase);
    void handleFolderAdded(const QUrl& folder, const ScreenshotAssetSet& assets);
    void handleFolderRemoved(const QSet<QString>& removedIds, const ScreenshotAssetSet& remainingAssets);
    void handleScreenshotsDeleted(const QSet<QString>& deletedIds);
    void addActiveProcessingSource(const QString& source);
    // Drops the processing retries of these ids and plans the retries anew.
    void dropProcessingRetries(const QSet<QString>& assetIds, const QString& reason);
    // Starts a run in `processingState` when the brake is off, whatever the models' readiness (a run
    // makes the vectors it can); otherwise queues the assets and leaves a processing state for ready.
    void startRunOrQueue(const ScreenshotAssetSet& assets, bool isInitialProcessing, const State& processingState);
    void labelPhotosOnlyBatch(const ScreenshotAssetSet& assets);
    void markAssetProcessed(const QString& assetId);
    void releaseInFlightAssetIDs(const ScreenshotAssetSet& assets);
    void enqueueRetryableFailures(const ScreenshotAssetSet& assets);
    // Processed screenshots a run left without some of their vectors: they leave the known-embedding
    // set, and those whose model has become ready meanwhile are queued again for what they lack (once
    // per session and kind); the rest wait for the backfill that their model's readiness starts.
    void followUpMissingVectors(const ScreenshotAssetSet& textMissing, const ScreenshotAssetSet& visualMissing);
    // Takes processed screenshots out of the ledger's done sets and queues them again; how many were
    // queued.
    qsizetype readmitProcessedAssets(const ScreenshotAssetSet& assets);
    void enqueueNetworkFailures(const ScreenshotAssetSet& assets);
    // Of a set of removed ids: processed this session, handed to a run, waiting for the network. An id
    // both processed and network-pending counts in both.
    struct RemovalCounts {
        std::int64_t processed = 0;
        std::int64_t inFlight = 0;
        std::int64_t networkPending = 0;
    };
    struct TrackingCountsSnapshot {
        std::int64_t processedIDs = 0;
        std::int64_t embeddingIDs = 0;
        std::int64_t pendingAssets = 0;
        std::int64_t processedAssets = 0;
        std::int64_t inFlightIDs = 0;
        std::int64_t networkPending = 0;
        std::int64_t cumulativeProcessingCount = 0;
        std::int64_t sessionLoadedCount = 0;
        std::int64_t sessionCompletedCount = 0;
    };
    // (ScreenshotStateMachineTracking.cpp)
    RemovalCounts countTrackedRemovals(const QSet<QString>& assetIds) const;
    // Lowers the counters by the counts, never below 0.
    void applyRemovalCounts(const RemovalCounts& counts);
    void rebuildProcessedSessionAssetIDs();
    // Purges the ids from the ledger and the network retry, then applies `counts`, taken before.
    void removeTrackedAssets(const QSet<QString>& assetIds, const RemovalCounts& counts, bool releaseInFlight);
    TrackingCountsSnapshot trackingCountsSnapshot() const;
    void applyFileRename(const QString& oldId, const library::ScreenshotSource& replacement);
    // The batch once every pending rename that concerns it has ended (except those waiting for the run
    // `runToken` itself), with the renamed screenshots in place of the old ones. Stops waiting when
    // `cancel` is cancelled.
    QCoro::Task<ScreenshotAssetSet> resolvePendingFileRename(ScreenshotAssetSet batch, QUuid runToken, CancellationToken cancel);

    // Readiness flags, startup search lock, checkpoint and resume: the flags, the lock and the
    // observed inputs in ScreenshotStateMachineFlags.cpp, the checkpoint and the resume in
    // ScreenshotStateMachineCheckpoint.cpp. Tests reach these through ScreenshotStateMachineTestAccess.
    friend struct ScreenshotStateMachineTestAccess;
    static inline const QString improvingSearchStatus = QStringLiteral("Improving search in the background…");
    void loadInitialLoadComplete();
    void loadSearchIndexReady();
    void setDeferredSearchImprovementPending(bool value);
    void addAssetsToSkipList(const QSet<QString>& assetIds);
    // Registers the notification observers and starts following the models' processing readiness.
    void observeInputs(const NotificationOptions& notifications);
    void handleNetworkStatusNotification(const Notification& notification);
    void handleSearchImprovementNotification(const Notification& notification);
    // Notes the models' readiness, refreshes a resting status line with it, and sends modelsLoaded
    // when a kind of search has become ready.
    void handleModelReadinessChange();
    // A renamed file's id, re-keyed in the startup search lock and the resume sets.
    void moveStartupAndResumeTracking(const QString& oldId, const QString& newId);
    QCoro::Task<> detectInterruptedSession();
    QCoro::Task<> beginProcessingCheckpoint();
    static QCoro::Task<> clearProcessingCheckpoint(QPointer<ScreenshotStateMachine> self, CancellationToken cancel);
    // Work that keeps the checkpoint: active work, or network-pending screenshots.
    bool hasPendingCoreWork() const;
    bool hasProcessingRetryWork() const;

    // Startup reconciliation and the vector backfill (ScreenshotStateMachineStartup.cpp).
    void beginIndexRebuild(const QString& why);
    // Ends the rebuild once nothing is queued, handed out or running.
    void finishIndexRebuildIfDrained();
    static QCoro::Task<> reconcileStartup(QPointer<ScreenshotStateMachine> self);
    // The reset barrier as the pass saw it at its start is still standing.
    bool isStartupBarrierIntact(const QUuid& savedBarrierToken) const;
    void markLaunchPhase(LaunchPhase phase) const;
    void healStartupReadiness(qsizetype searchableCount, bool vectorCatalogsAvailable);
    // The processed markers: `queryIDs` with those rebuilt for the searchable ids in `missing`.
    static QCoro::Task<QSet<QString>> repairQueryMetadata(std::shared_ptr<SearchIndexCatalogProviding> catalog,
                                                          QSet<QString> queryIDs, QStringList missing);
    // Fills the ledger: `backfill` is the snapshot's missing index data for `markers`, of which
    // `withoutEmbedding` are in neither vector collection.
    static QCoro::Task<> applyStartupCatalog(QPointer<ScreenshotStateMachine> self, SearchIndexCatalogSnapshot snapshot,
                                             QSet<QString> markers, QSet<QString> embedded, QSet<QString> backfill,
                                             qsizetype withoutEmbedding, QUuid savedBarrierToken);
    // The pass ended without a reset cutting it short: the vector backfill may start.
    void finishStartupReconciliation();
    // Turns off the snapshot's vector rules whose model is not ready, so that a screenshot lacking
    // only those vectors counts as done until the model is.
    void restrictToReadyModels(SearchIndexCatalogSnapshot& snapshot) const;
    // Once reconciliation is done, re-admits the processed screenshots that still lack search data the
    // ready models can make (or their fingerprint), each at most once per session for each lack.
    void startVectorBackfillIfReady();
    static QCoro::Task<> backfillMissingVectors(QPointer<ScreenshotStateMachine> self);


    // Processing and network retries (ScreenshotStateMachineProcessingRetry.cpp,
    // ScreenshotStateMachineNetworkRetry.cpp).
    // The sorted outcome of one processing-retry batch.
    struct ProcessingRetryBatchCommit {
        ScreenshotAssetSet processed;
        ScreenshotAssetSet retryable;
        ScreenshotAssetSet networkFailed;
        QSet<QString> networkFailedIDs;
        // Failed for good, or no longer eligible.
        QSet<QString> abandonedIDs;
        // Not reached by the run.
        QSet<QString> interruptedIDs;
        // The members of abandonedIDs whose failure was blocking.
        ScreenshotAssetSet blocked;
        // The members of processed that lack their text or their tile vectors.
        ScreenshotAssetSet textVectorMissing;
        ScreenshotAssetSet visualVectorMissing;
    };
    // Arms the retry timer in idle, leaves it for idle otherwise, or cancels it while retries may not run.
    void replanProcessingRetries(const QString& reason);
    // Starts the pending work, settles a ready machine with nothing left in idle, or re-plans retries.
    void resumeProcessingOrReplanRetries(const QString& reason);
    // Gives the entries of a retry batch in flight back to the retry queue, unchanged; their ids.
    QSet<QString> finishProcessingRetryDispatch();
    void setProcessingRetryDispatchActive(bool value);
    void dispatchDueProcessingRetries();
    void startProcessingRetryRun(const ScreenshotAssetSet& batch);
    static QCoro::Task<> runProcessingRetryBatch(QPointer<ScreenshotStateMachine> self, RunContext run, CancellationToken cancel);
    ProcessingRetryBatchCommit makeProcessingRetryBatchCommit(const ScreenshotAssetSet& batch, const ProcessingResult& result) const;
    void applyProcessingRetryBatchCommit(const ProcessingRetryBatchCommit& commit);
    // The eligible screenshots, in order, and the ids of the others.
    std::pair<ScreenshotAssetSet, QSet<QString>> splitByEligibility(const ScreenshotAssetSet& assets) const;
    // The members of `members` that failed with a blocking failure, in the members' order.
    static ScreenshotAssetSet blockingFailures(const ProcessingResult& result, const ScreenshotAssetSet& members);
    // Photos screenshots that failed for good are not taken again until their revision changes.
    void rememberBlockedPhotosRevisions(const ScreenshotAssetSet& blocked);
    bool isBlockedPhotosRevision(const library::ScreenshotSource& asset) const;

    void scheduleNetworkRetry(const QString& reason);
    // Cancels and forgets the scheduled automatic network retry.
    void cancelScheduledNetworkRetry();
    // A sleep on the clock's continuous time.
    static SleepOperation continuousSleep(std::shared_ptr<Clock> clock);
    static QCoro::Task<> runNetworkRetrySchedule(QPointer<ScreenshotStateMachine> self, SleepOperation sleep, double delay,
                                                 CancellationToken cancel);
    void runScheduledNetworkRetry();
    // The screenshots not handed back to the processing retry.
    ScreenshotAssetSet returnNetworkPendingToProcessingRetry(const ScreenshotAssetSet& eligible);
    void startNetworkRetryBatches(const ScreenshotAssetSet& assets);
    static QCoro::Task<> runNetworkRetryBatches(QPointer<ScreenshotStateMachine> self, SleepOperation sleep, QUuid token,
                                                std::vector<ScreenshotAssetSet> batches, CancellationToken cancel);
    void processNetworkRetryBatch(const ScreenshotAssetSet& batch, std::size_t index, std::size_t count);
    // Invalidates the batch task; its screenshots not yet handed to a batch return to the network-pending
    // set when `requeueRemaining`, else they are dropped.
    void cancelNetworkRetryBatch(bool requeueRemaining);
    static std::vector<ScreenshotAssetSet> makeNetworkRetryBatches(const ScreenshotAssetSet& assets);

    // Memory brake, sleep, wake and reset.
    using PressureLevel = MemoryPressureController::PressureLevel;
    using PressureResume = void (ScreenshotStateMachine::*)(const QString& reason);
    void applyCriticalMemoryPressure();
    void applyWarningMemoryPressure();
    void resumeAfterCriticalPressure(const QString& reason);
    void resumeAfterWarningPressure(const QString& reason);
    void restartWarningFallbackTimer();
    // Replaces the fallback timer with one that calls `resume` with "fallback timer" after 300 s.
    void restartMemoryPressureFallbackTimer(PressureResume resume);
    void completeCriticalResume(const QString& reason);
    // Stops the retries that sleep and critical pressure interrupt: the scheduled network retry and its
    // batch task (its untried screenshots go back to the network-pending set), the processing-retry
    // timer and a processing-retry batch in flight (back to the retry queue).
    void cancelRetriesForSuspension();
    // Cancels the run and puts its in-flight screenshots back in the queue, except those processed,
    // known or already queued; how many were appended, or nothing when no run was going.
    std::optional<std::size_t> cancelRunAndRequeueInFlight();
    void handleWillSleep();
    void handleDidWake();
    static QCoro::Task<> resumeAfterWake(QPointer<ScreenshotStateMachine> self, SleepOperation sleep, QUuid token,
                                         CancellationToken cancel);
    void handleResetRequested();
    void startResetPersistenceBarrier(std::shared_ptr<TaskHandle> cancelledRun);
    static QCoro::Task<> runResetPersistenceBarrier(QPointer<ScreenshotStateMachine> self,
                                                    std::shared_ptr<ProcessingPersistenceProviding> persistence,
                                                    std::shared_ptr<TaskHandle> previous, std::shared_ptr<TaskHandle> cancelledRun,
                                                    QUuid token);
    void setSleepPhase(SleepPhase phase);
    // Cancels the wake resumption task, if any, and drops it from the waking phase; whether there was one.
    bool cancelWakeResumeTask();
    // Makes a pending wake resumption stale and ends a waking phase that had one.
    void abandonWakeResumption();
    // Waking becomes awake.
    void endWaking();

    // Runs (ScreenshotStateMachineRuns.cpp).
    // Cancels the run and re-queues its in-flight screenshots but those in `keepIds`; how many went back.
    std::size_t supersedeActiveProcessing(const QSet<QString>& keepIds);
    void markInFlightBatch(const ScreenshotAssetSet& batch, const QUuid& token);
    void clearInFlightBatch(const QUuid& token);
    bool isAssetEligibleForProcessing(const library::ScreenshotSource& asset) const;
    void queueAssetsWhileSuspended(const ScreenshotAssetSet& assets);
    QCoro::Task<> recordAssetDates(const ScreenshotAssetSet& assets);
    // The date records of those assets whose id is not in `recorded`. Pure: a whole library's are made
    // off the main thread.
    static QList<library::AssetDateRecord> unrecordedDates(const ScreenshotAssetSet& assets, const QSet<QString>& recorded);
    // What resume tracking reads and writes, as copies; equal while none of them moved.
    struct ResumeTracking {
        QSet<QString> discovered;
        QSet<QString> completed;
        QSet<QString> ineligible;
        QSet<QString> processed;
        QSet<QString> skipped;
        bool isPhotosLibraryEnabled = false;
        bool operator==(const ResumeTracking&) const = default;
    };
    ResumeTracking resumeTracking() const;
    // Pure, for the pool: the tracking after the eligible ones of `assets` were met again.
    static ResumeTracking trackedResume(const ScreenshotAssetSet& assets, ResumeTracking tracking);
    QCoro::Task<> storeAssetDates(QList<library::AssetDateRecord> records);
    static QCoro::Task<> performProcessingRun(QPointer<ScreenshotStateMachine> self, RunContext run, CancellationToken cancel);
    bool isRunCurrent(const RunContext& run, const CancellationToken& cancel) const;
    void applyPreflightMigrations(const ProcessingPreflightResult& result);
    ScreenshotAssetSet refilterAfterPreflight(const QList<library::ScreenshotSource>& assetsToProcess) const;
    void logFilteringSummary(const RunContext& run, const ProcessingPreflightResult& result, const ScreenshotAssetSet& toProcess);
    void finishRunWithNothingToProcess(const QUuid& token);
    void beginProcessingBatch(const ScreenshotAssetSet& toProcess, const QUuid& token);
    std::optional<ProcessingResult> applyProcessingResult(const ProcessingResult& result, const ScreenshotAssetSet& toProcess,
                                                          const RunContext& run);
    ProcessingResult restrictResultToEligibleAssets(const ProcessingResult& result, const ScreenshotAssetSet& toProcess) const;
    void requeueUnansweredAssets(const ProcessingResult& applied, const ScreenshotAssetSet& toProcess);
    void finishProcessingRun(const ProcessingResult& applied);

    // Lifecycle (ScreenshotStateMachineLifecycle.cpp).
    void handleAppLaunched();
    void handleModelsLoaded();
    void handleProcessingFailed(const QString& message, const QString& diagnostics);
    void handleProcessingCompleted(bool isInitial);
    void finishProcessingPass(bool isInitial);
    void settleIdleAfterProcessing();
    void sendProcessingFinishedNotification(const std::optional<QString>& description);

    // Status line and progress (ScreenshotStateMachineStatus.cpp).
    void updateProgress(const QString& operation, double percentage);
    void applyStatusPresentation(const State& state);
    void applyPresentation(const State& state);
    void showImprovingSearchStatus();
    void showReadyPresentation();
    // "Ready", followed by why a kind of search is not ready yet when one is not.
    // What the status line shows while nothing is processed, and its detailed message.
    struct RestingStatus {
        QString message;
        QString detail;
    };
    // How a person retries a failed model download from the resting status line.
    static inline const QString restingRetryHint = QStringLiteral("retry from the tray menu");
    RestingStatus restingStatus() const;
    static bool isRestingStatus(const QString& message);
    // Shows the resting status again, with the current readiness, where it is shown.
    void refreshRestingStatus();
    // After a run that stored `stored` screenshots: whether its writes met a full disk.
    void takeDiskFullReport(std::int64_t stored);
    void updateProcessingIndicator(const State& state);
    void setStatus(const FolderNamedText& message, const std::optional<QString>& detail);
    void setStatusMessage(const FolderNamedText& message);
    // The status message with its folder shown as the folder's token.
    QString loggableStatusMessage() const;
    FolderNamedText processingSourceSuffix() const;
    void showLoadingStatus(const FolderNamedText& suffix, std::int64_t shown);
    void showProcessingStatus(std::int64_t total, bool hasProgress);
    void setCounters(std::int64_t cumulative, std::int64_t completed, std::int64_t loaded);

    ScreenshotStateMachineDependencies m_dependencies;
    std::shared_ptr<ScreenshotWorkLedger> m_ledger;
    NetworkRetryController m_networkRetryController;
    std::shared_ptr<ProcessingRetryController> m_processingRetryController;
    MemoryPressureController m_memoryPressureController;
    std::shared_ptr<Settings> m_settings;
    std::shared_ptr<Clock> m_clock;

    State m_currentState = State::initializing();
    bool m_isProcessingIndicatorVisible = false;
    QString m_processingMessage;
    QString m_statusMessage;
    // The status message with its folder name kept apart, for the log.
    FolderNamedText m_statusText;
    QString m_detailedStatusMessage;
    QString m_currentOperation;
    double m_progressPercentage = 0;
    bool m_showDetailedProgress = false;
    QDateTime m_lastUpdated;
    QString m_currentProcessingFolderName;
    // Folder name to its log token.
    QHash<QString, QString> m_loggableSourceTokens;
    std::int64_t m_cumulativeProcessingCount = 0;
    std::int64_t m_assetsActuallyProcessedThisSession = 0;
    std::int64_t m_sessionCompletedCount = 0;
    std::int64_t m_sessionLoadedCount = 0;
    SourceLoadingState m_sourceLoadingState;
    std::int64_t m_totalExpectedSourceCount = 0;
    std::int64_t m_sessionFetchedSourceCount = 0;
    QSet<QString> m_activeProcessingSources;
    std::int64_t m_addedFolderCount = 0;
    FileRenameTracker m_fileRenames;
    std::shared_ptr<TaskHandle> m_processingTask;
    bool m_isProcessingRetryDispatchActive = false;
    QUuid m_activeProcessingTaskToken = QUuid::createUuid();
    std::shared_ptr<TaskHandle> m_resetPersistenceBarrierTask;
    QUuid m_resetPersistenceBarrierTaskToken = QUuid::createUuid();
    bool m_isDestructiveResetQuiescing = false;
    bool m_isTerminationQuiescing = false;
    bool m_isInitialLoadComplete = false;
    bool m_isSearchIndexReady = false;
    bool m_isDeferredSearchImprovementPending = false;
    bool m_isDiskFull = false;
    bool m_lastRunMetFullDisk = false; // the writes of the run just applied
    bool m_isStartupSearchBatchPending = false;
    QSet<QString> m_startupSearchTrackedAssetIds;
    // Absent only until construction has read it.
    std::optional<models::SearchModelReadiness> m_lastObservedModelReadiness;
    std::optional<NotificationObservation> m_networkObserver;
    std::optional<NotificationObservation> m_searchImprovementObserver;
    // The memory copy of the stored checkpoint, while the row is believed to exist.
    std::optional<ActiveProcessingCheckpoint> m_activeProcessingCheckpoint;
    bool m_isResumingInterruptedProcessing = false;
    QSet<QString> m_resumeDiscoveredAssetIDs;
    QSet<QString> m_resumeCompletedAssetIDs;
    QSet<QString> m_resumeIneligibleAssetIDs;
    std::shared_ptr<TaskHandle> m_checkpointClearTask;
    SleepOperation m_networkRetrySleep;
    std::shared_ptr<TaskHandle> m_networkRetryBatchTask;
    QUuid m_networkRetryBatchTaskToken = QUuid::createUuid();
    ScreenshotAssetSet m_networkRetryBatchRemainingAssets;
    SleepOperation m_wakeResumeSleep;
    SleepOperation m_memoryPressureResumeSleep;
    SleepPhase m_sleepPhase;
    QUuid m_wakeResumeTaskToken = QUuid::createUuid();
    // Startup reconciliation ended without a reset cutting it short; the vector backfill waits for it.
    bool m_isRebuildingIndex = false;
    bool m_hasRebuildRun = false; // processing ran since the rebuild began: the queue is no longer still filling
    QString m_indexRebuildStatus; // the status line's text while rebuilding
    bool m_isStartupReconciled = false;
    // Re-admitted for missing search data this session, by what they lacked.
    struct BackfillAdmissions {
        QSet<QString> textEmbedding;
        QSet<QString> visualEmbedding;
        QSet<QString> fingerprint;
    };
    BackfillAdmissions m_vectorBackfilled;
};

} // namespace glimmerdeck::processing

Q_DECLARE_METATYPE(glimmerdeck::processing::ScreenshotMachineState)
Q_DECLARE_METATYPE(glimmerdeck::processing::SourceLoadingState)
Q_DECLARE_METATYPE(glimmerdeck::processing::SleepPhase)
