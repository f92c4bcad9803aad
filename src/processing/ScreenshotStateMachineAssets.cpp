// Screenshots entering the ledger, the marks a run leaves on them, and their hand-over to the retry
// queues.
#include "processing/ScreenshotStateMachine.h"

#include "processing/ProcessingLog.h"

#include <vector>

namespace glimmerdeck::processing {

namespace Log = ProcessingLog;

namespace {
constexpr std::int64_t maxNetworkRetries = 5;
} // namespace

ScreenshotStateMachine::Admission ScreenshotStateMachine::enqueueNewAssets(const ScreenshotAssetSet& assets) {
    ScreenshotWorkLedger& ledger = *m_ledger;
    Admission admission;
    for (const auto& asset : assets) {
        const QString id = asset.id();
        if (ledger.processedAssetIDs.contains(id) || ledger.knownEmbeddingIDs.contains(id) ||
            ledger.pendingOrProcessingIDs.contains(id)) {
            continue;
        }
        if (ledger.pendingAssets.append(asset)) ++admission.added;
    }
    admission.duplicates = static_cast<std::int64_t>(assets.size()) - admission.added;
    return admission;
}

void ScreenshotStateMachine::handleAssetsDetected(const ScreenshotAssetSet& assets, bool isInitial) {
    trackResumeCandidates(assets);
    const auto count = static_cast<std::int64_t>(assets.size());
    switch (m_currentState.kind) {
    case State::Case::initializing: {
        const Admission admission = enqueueNewAssets(assets);
        Log::debug(QStringLiteral("StateMachine: Assets detected during initialization, queueing %1 assets (%2 duplicates filtered)")
                       .arg(admission.added)
                       .arg(admission.duplicates));
        return;
    }
    case State::Case::loadingModels: {
        const Admission admission = enqueueNewAssets(assets);
        Log::debug(QStringLiteral("StateMachine: Assets detected while loading models - queueing %1 assets (%2 duplicates filtered)")
                       .arg(admission.added)
                       .arg(admission.duplicates));
        setIfChanged(m_processingMessage, QStringLiteral("Loading models…"), &ScreenshotStateMachine::processingMessageChanged);
        return;
    }
    case State::Case::ready:
        startRunOrQueue(assets, isInitial, isInitial ? State::processingInitial(count) : State::processingBackground(count));
        return;
    case State::Case::idle: startRunOrQueue(assets, false, State::processingBackground(count)); return;
    case State::Case::loadingFolder:
    case State::Case::processingInitial:
    case State::Case::processingBackground:
    case State::Case::error: {
        const Admission admission = enqueueNewAssets(assets);
        const QString state = loggable(m_currentState.logText());
        if (admission.added < 1) {
            Log::debug(QStringLiteral("StateMachine: Assets detected while %1 - all %2 assets already queued or processed")
                           .arg(state)
                           .arg(count));
        } else {
            Log::debug(QStringLiteral("StateMachine: Assets detected while %1 - queueing %2 new assets (%3 duplicates filtered, total pending: %4)")
                           .arg(state)
                           .arg(admission.added)
                           .arg(admission.duplicates)
                           .arg(m_ledger->pendingAssets.size()));
        }
        return;
    }
    }
}

void ScreenshotStateMachine::startRunOrQueue(const ScreenshotAssetSet& assets, bool isInitialProcessing,
                                             const State& processingState) {
    if (m_dependencies.modelReadiness->areProcessingModelsReady() && !isMemoryBrakeCritical()) {
        labelPhotosOnlyBatch(assets);
        transition(processingState);
        processAssets(assets, isInitialProcessing);
        return;
    }
    if (isMemoryBrakeCritical()) {
        queueAssetsWhileSuspended(assets);
    } else {
        Log::warning(QStringLiteral("StateMachine: Assets detected but models not ready - queueing"));
        for (const auto& asset : assets) m_ledger->pendingAssets.append(asset);
    }
    // Nothing runs now: a processing state would claim work that no run does.
    if (m_currentState.isProcessing()) transition(State::ready());
}

void ScreenshotStateMachine::labelPhotosOnlyBatch(const ScreenshotAssetSet& assets) {
    if (!m_currentProcessingFolderName.isNull() || assets.isEmpty()) return;
    for (const auto& asset : assets) {
        if (!asset.photosAsset()) return;
    }
    setIfChanged(m_currentProcessingFolderName, iCloudSource, &ScreenshotStateMachine::currentProcessingFolderNameChanged);
}

void ScreenshotStateMachine::markAssetProcessed(const QString& assetId) {
    m_processingRetryController->removeAssets({assetId});
    m_ledger->processedAssetIDs.insert(assetId);
    m_ledger->knownEmbeddingIDs.insert(assetId);
    m_ledger->pendingOrProcessingIDs.remove(assetId);
}

void ScreenshotStateMachine::releaseInFlightAssetIDs(const ScreenshotAssetSet& assets) {
    for (const auto& asset : assets) m_ledger->pendingOrProcessingIDs.remove(asset.id());
}

void ScreenshotStateMachine::enqueueRetryableFailures(const ScreenshotAssetSet& assets) {
    std::vector<library::ScreenshotSource> eligible;
    for (const auto& asset : assets) {
        if (isAssetEligibleForProcessing(asset)) eligible.push_back(asset);
    }
    if (eligible.empty()) return;
    // Owned by the retry from now on: library events do not queue them as new work.
    for (const auto& asset : eligible) m_ledger->knownEmbeddingIDs.insert(asset.id());
    const auto recorded = m_processingRetryController->recordFailures(eligible);
    if (!recorded.scheduled.isEmpty()) {
        Log::debug(QStringLiteral("Queued processing retry for %1 asset(s)").arg(recorded.scheduled.size()));
    }
    if (!recorded.exhausted.isEmpty()) {
        Log::warning(QStringLiteral("Processing retries exhausted for %1 asset(s)").arg(recorded.exhausted.size()),
                     AppLogger::Category::appLifecycle);
    }
}

void ScreenshotStateMachine::enqueueNetworkFailures(const ScreenshotAssetSet& assets) {
    const QStringList dropped = m_networkRetryController.enqueue(std::vector<library::ScreenshotSource>(assets.begin(), assets.end()), maxNetworkRetries);
    if (!dropped.isEmpty()) {
        Log::warning(QStringLiteral("StateMachine: Dropped %1 asset(s) after %2 network retries").arg(dropped.size()).arg(maxNetworkRetries));
    }
    if (m_networkRetryController.pendingAssets().isEmpty()) return;
    Log::debug(QStringLiteral("StateMachine: %1 assets queued for network retry").arg(m_networkRetryController.pendingCount()));
}

} // namespace glimmerdeck::processing
