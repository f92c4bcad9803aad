#include "processing/ScreenshotStateMachine.h"

#include "core/Assert.h"
#include "processing/ProcessingLog.h"

namespace glimmerdeck::processing {

namespace Log = ProcessingLog;
using Kind = ScreenshotMachineEvent::Kind;

namespace {
// The kinds dropped while a destructive reset quiesces: assetsDetected, iCloudBatchDetected,
// folderAdded, folderRemoved, appLaunched, modelsLoaded and didWake.
constexpr unsigned resetQuiescingDropMask = 0x8cf;
} // namespace

ScreenshotStateMachine::SleepOperation ScreenshotStateMachine::continuousSleep(std::shared_ptr<Clock> clock) {
    return [clock = std::move(clock)](double seconds, CancellationToken cancel) {
        return clock->sleep(std::chrono::duration_cast<Nanoseconds>(std::chrono::duration<double>(seconds)), std::move(cancel));
    };
}

ScreenshotStateMachine::ScreenshotStateMachine(ScreenshotStateMachineDependencies dependencies,
                                               std::shared_ptr<ScreenshotWorkLedger> ledger,
                                               std::shared_ptr<ProcessingRetryController> processingRetryController,
                                               std::shared_ptr<Settings> settings, std::shared_ptr<Clock> clock,
                                               NotificationOptions notifications, SleepOperation networkRetrySleep,
                                               SleepOperation wakeResumeSleep, SleepOperation memoryPressureResumeSleep,
                                               QObject* parent)
    : QObject(parent),
      m_dependencies(std::move(dependencies)),
      m_ledger(std::move(ledger)),
      m_processingRetryController(processingRetryController
                                      ? std::move(processingRetryController)
                                      : std::make_shared<ProcessingRetryController>(
                                            ProcessingRetryController::productionRetryDelays, clock)),
      m_settings(std::move(settings)),
      m_clock(std::move(clock)),
      m_networkRetrySleep(networkRetrySleep ? std::move(networkRetrySleep) : continuousSleep(m_clock)),
      m_wakeResumeSleep(wakeResumeSleep ? std::move(wakeResumeSleep) : continuousSleep(m_clock)),
      m_memoryPressureResumeSleep(memoryPressureResumeSleep ? std::move(memoryPressureResumeSleep) : continuousSleep(m_clock)) {
    GLIMMERDECK_ASSERT(m_dependencies.modelReadiness && m_dependencies.processingRunner && m_dependencies.photosLibrary &&
                       m_dependencies.photosPersistence && m_dependencies.searchIndexCatalog && m_dependencies.persistence && m_dependencies.resources &&
                       m_dependencies.network && m_dependencies.finishedNotification);
    GLIMMERDECK_ASSERT(m_ledger && m_settings && m_clock);
    m_lastUpdated = m_clock->wallNow();
    observeInputs(notifications);
}

ScreenshotStateMachine::~ScreenshotStateMachine() {
    // A run still waiting finds the machine gone (its QPointer is null) and ends without effect.
    if (m_processingTask) m_processingTask->cancel();
    if (m_networkRetryBatchTask) m_networkRetryBatchTask->cancel();
    if (const auto& scheduled = m_networkRetryController.scheduledTask()) scheduled->cancel();
    m_networkObserver.reset();
    m_searchImprovementObserver.reset();
}

void ScreenshotStateMachine::setLastUpdatedNow() { setIfChanged(m_lastUpdated, m_clock->wallNow(), &ScreenshotStateMachine::lastUpdatedChanged); }

bool ScreenshotStateMachine::isPhotosLibraryEnabled() const { return m_dependencies.photosLibrary->isPhotosLibraryEnabled(); }

bool ScreenshotStateMachine::isMemoryBrakeCritical() const {
    return m_memoryPressureController.pressureLevel() == MemoryPressureController::PressureLevel::critical;
}

void ScreenshotStateMachine::handle(const Event& event) {
    if (m_isTerminationQuiescing) {
        Log::debug(QStringLiteral("StateMachine: Ignoring event while termination is quiescing"));
        return;
    }
    Log::debug(QStringLiteral("StateMachine: ") + loggableStateText(m_currentState) + QStringLiteral(" + ") +
               event.logDescription());
    if (m_isDestructiveResetQuiescing && (resetQuiescingDropMask & (1u << static_cast<unsigned>(event.kind)))) {
        Log::debug(QStringLiteral("StateMachine: Ignoring ") + event.logDescription() +
                   QStringLiteral(" while destructive reset is quiescing"));
        return;
    }
    if (static_cast<int>(event.kind) <= static_cast<int>(Kind::screenshotsDeleted)) {
        dispatchAssetEvent(event);
    } else {
        dispatchLifecycleEvent(event);
    }
}

void ScreenshotStateMachine::dispatchAssetEvent(const Event& event) {
    switch (event.kind) {
    case Kind::assetsDetected: handleAssetsDetected(event.assets, event.isInitial); return;
    case Kind::iCloudBatchDetected: handleICloudBatchDetected(event.assets, event.batchNum); return;
    case Kind::folderAdded: handleFolderAdded(event.folder, event.assets); return;
    case Kind::folderRemoved: handleFolderRemoved(event.assetIds, event.assets); return;
    case Kind::screenshotsDeleted: handleScreenshotsDeleted(event.assetIds); return;
    default: return; // not an asset event: handle() dispatches it as a lifecycle event
    }
}

void ScreenshotStateMachine::dispatchLifecycleEvent(const Event& event) {
    switch (event.kind) {
    case Kind::processingFailed: handleProcessingFailed(event.message, event.imageLoadDiagnostics); return;
    case Kind::appLaunched: handleAppLaunched(); return;
    case Kind::modelsLoaded:
        handleModelsLoaded();
        startVectorBackfillIfReady();
        return;
    case Kind::processingCompleted:
        if (m_currentState.kind == State::Case::processingInitial) {
            setSearchIndexReady(true);
            handleProcessingCompleted(true);
            refreshStartupSearchLock(QStringLiteral("first live iCloud batch finished processing"));
        } else if (m_currentState.kind == State::Case::processingBackground) {
            handleProcessingCompleted(false);
            refreshStartupSearchLock(QStringLiteral("queued first-batch iCloud assets finished processing"));
        } else {
            logUnhandledTransition(event);
        }
        return;
    case Kind::resetRequested: handleResetRequested(); return;
    case Kind::willSleep: handleWillSleep(); return;
    case Kind::didWake: handleDidWake(); return;
    default: return; // an asset event: handle() dispatches it as one
    }
}

void ScreenshotStateMachine::logUnhandledTransition(const Event& event) {
    Log::warning(QStringLiteral("StateMachine: Unhandled transition ") + loggableStateText(m_currentState) +
                 QStringLiteral(" + ") + event.logDescription());
}

void ScreenshotStateMachine::transition(const State& state) {
    Log::debug(QStringLiteral("StateMachine: ") + loggableStateText(m_currentState) + QStringLiteral(" -> ") + loggableStateText(state));
    setIfChanged(m_currentState, state, &ScreenshotStateMachine::currentStateChanged);
    setLastUpdatedNow();
    if (state.isProcessing()) m_hasRebuildRun = m_isRebuildingIndex;
    if (state.kind == State::Case::idle || state.kind == State::Case::ready) finishIndexRebuildIfDrained();
    applyStatusPresentation(state);
    updateProcessingIndicator(state);
    // Retries run only from idle; a running network-retry batch goes on.
    if (state.kind == State::Case::idle) {
        const QString reason = QStringLiteral("state machine became idle");
        scheduleNetworkRetry(reason);
        replanProcessingRetries(reason);
    } else {
        cancelScheduledNetworkRetry();
        m_processingRetryController->cancelSchedule();
    }
}

void ScreenshotStateMachine::applySourceLoadingChange(SourceLoadingChange change) {
    using C = SourceLoadingChange;
    const auto apply = [this](auto edit) {
        SourceLoadingState next = m_sourceLoadingState;
        edit(next);
        setIfChanged(m_sourceLoadingState, next, &ScreenshotStateMachine::sourceLoadingStateChanged);
    };
    const auto fetching = [&](bool v) { apply([v](SourceLoadingState& s) { s.setParts(v, s.expectsAnother()); }); };
    const auto expects = [&](bool v) { apply([v](SourceLoadingState& s) { s.setParts(s.isFetching(), v); }); };
    const auto initialWindow = [&](bool v) { apply([v](SourceLoadingState& s) { s.initialWindow = v; }); };
    const auto olderWindow = [&](bool v) { apply([v](SourceLoadingState& s) { s.olderWindow = v; }); };
    const auto fullHistory = [&](bool v) { apply([v](SourceLoadingState& s) { s.fullHistory = v; }); };
    const bool value = static_cast<std::uint8_t>(change) & 1u;
    switch (change) {
    case C::setFetchingFalse:
    case C::setFetchingTrue: fetching(value); return;
    case C::setInitialWindowFalse:
    case C::setInitialWindowTrue: initialWindow(value); return;
    case C::setOlderWindowFalse:
    case C::setOlderWindowTrue: olderWindow(value); return;
    case C::setFullHistoryFalse:
    case C::setFullHistoryTrue: fullHistory(value); return;
    case C::setExpectsAnotherBatchFalse:
    case C::setExpectsAnotherBatchTrue: expects(value); return;
    case C::finishFetchingKeepingWindows:
        fetching(false);
        fullHistory(false);
        expects(false);
        return;
    case C::finishFetchingClearingWindows:
        fetching(false);
        initialWindow(false);
        olderWindow(false);
        fullHistory(false);
        expects(false);
        return;
    case C::clearWindows:
        initialWindow(false);
        olderWindow(false);
        fullHistory(false);
        return;
    }
}

void ScreenshotStateMachine::setTotalExpectedSourceCount(std::int64_t count) {
    setIfChanged(m_totalExpectedSourceCount, count, &ScreenshotStateMachine::totalExpectedSourceCountChanged);
}

void ScreenshotStateMachine::setSessionFetchedSourceCount(std::int64_t count) {
    setIfChanged(m_sessionFetchedSourceCount, count, &ScreenshotStateMachine::sessionFetchedSourceCountChanged);
}

void ScreenshotStateMachine::setDestructiveResetQuiescing(bool value) {
    setIfChanged(m_isDestructiveResetQuiescing, value, &ScreenshotStateMachine::isDestructiveResetQuiescingChanged);
}

std::shared_ptr<TaskHandle> ScreenshotStateMachine::beginTerminationQuiesce() {
    if (m_isTerminationQuiescing) return m_processingTask;
    setIfChanged(m_isTerminationQuiescing, true, &ScreenshotStateMachine::isTerminationQuiescingChanged);
    cancelScheduledNetworkRetry();
    cancelNetworkRetryBatch(true);
    m_processingRetryController->cancelSchedule();
    if (const auto& fallback = m_memoryPressureController.resumeFallbackTask()) {
        fallback->cancel();
        m_memoryPressureController.setResumeFallbackTask(nullptr);
    }
    // The checkpoint row stays for the next launch to find.
    if (m_checkpointClearTask) m_checkpointClearTask->cancel();
    m_checkpointClearTask = nullptr;
    abandonWakeResumption();
    std::shared_ptr<TaskHandle> running = std::exchange(m_processingTask, nullptr);
    if (running) running->cancel();
    m_activeProcessingTaskToken = QUuid::createUuid();
    return running;
}

} // namespace glimmerdeck::processing
