// Network retries: screenshots that failed only for lack of network wait in the network-retry
// controller and are tried again after a back-off once the machine is idle and online, at once when
// connectivity returns, or when the user refreshes; in batches of 5 with growing waits, so that a
// returning connection is not flooded with downloads.
#include "processing/ScreenshotStateMachine.h"

#include "processing/ProcessingLog.h"

#include <algorithm>
#include <cmath>

namespace glimmerdeck::processing {

namespace Log = ProcessingLog;

namespace {
constexpr double initialBatchWait = 2.0;
constexpr double batchWaitMultiplier = 1.5;
constexpr double maximumBatchWait = 30.0;

QString secondsText(double seconds) { return QString::number(seconds, 'f', 1); }
} // namespace

void ScreenshotStateMachine::scheduleNetworkRetry(const QString& reason) {
    if (m_isTerminationQuiescing || m_networkRetryController.pendingAssets().isEmpty()) {
        cancelScheduledNetworkRetry();
        return;
    }
    if (!m_dependencies.network->isOnline()) {
        // An already scheduled retry stays: it only logs when it finds the machine still offline.
        Log::debug(QStringLiteral("StateMachine: Not scheduling network retry while offline (") + reason + QStringLiteral(")"));
        return;
    }
    if (m_currentState.kind == State::Case::loadingFolder || m_currentState.isProcessing()) {
        Log::debug(QStringLiteral("StateMachine: Skipping idle network retry schedule while processing is still active (") + reason +
                   QStringLiteral(")"));
        return;
    }
    if (m_currentState.kind != State::Case::idle) {
        Log::debug(QStringLiteral("StateMachine: Skipping network retry schedule outside idle state (") + reason + QStringLiteral(")"));
        return;
    }
    // One schedule at a time: the earlier delay stands.
    if (m_networkRetryController.scheduledTask()) return;
    const double delay = m_networkRetryController.retryDelay();
    Log::debug(QStringLiteral("StateMachine: Scheduling automatic retry for %1 network-pending asset(s) in %2s (")
                   .arg(m_networkRetryController.pendingCount())
                   .arg(secondsText(delay)) +
               reason + QStringLiteral(")"));
    m_networkRetryController.setScheduledTask(
        TaskHandle::start([self = QPointer(this), sleep = continuousSleep(m_clock), delay](CancellationToken cancel) {
            return runNetworkRetrySchedule(self, sleep, delay, std::move(cancel));
        }));
}

void ScreenshotStateMachine::cancelScheduledNetworkRetry() {
    if (const auto& scheduled = m_networkRetryController.scheduledTask()) scheduled->cancel();
    m_networkRetryController.setScheduledTask(nullptr);
}

QCoro::Task<> ScreenshotStateMachine::runNetworkRetrySchedule(QPointer<ScreenshotStateMachine> self, SleepOperation sleep,
                                                              double delay, CancellationToken cancel) {
    try {
        co_await sleep(delay, cancel);
    } catch (...) {
        // Only a cancellation stops the retry; a sleep that failed otherwise still retries.
    }
    if (cancel.isCancelled() || !self) co_return;
    self->runScheduledNetworkRetry();
}

void ScreenshotStateMachine::runScheduledNetworkRetry() {
    m_networkRetryController.setScheduledTask(nullptr);
    if (m_isTerminationQuiescing || m_networkRetryController.pendingAssets().isEmpty()) return;
    // The next connectivity notice or entry into idle brings the retry back.
    if (!m_dependencies.network->isOnline()) {
        Log::debug(QStringLiteral("StateMachine: Automatic network retry skipped because connectivity is still unavailable"));
        return;
    }
    if (m_currentState.kind != State::Case::idle) {
        Log::debug(QStringLiteral("StateMachine: Automatic network retry skipped because the state machine is no longer idle"));
        return;
    }
    retryNetworkPendingAssets();
}

void ScreenshotStateMachine::retryNetworkPendingAssets() {
    cancelNetworkRetryBatch(true);
    if (m_isTerminationQuiescing || m_networkRetryController.pendingAssets().isEmpty()) return;
    cancelScheduledNetworkRetry();
    const NetworkRetryController::TakenAssets taken = m_networkRetryController.takePending(maxNetworkRetries);
    if (!taken.overLimit.isEmpty()) {
        Log::warning(QStringLiteral("StateMachine: %1 network-pending assets exceeded max retries (%2) — dropping")
                         .arg(taken.overLimit.size())
                         .arg(maxNetworkRetries));
    }
    if (taken.assets.isEmpty()) {
        Log::debug(QStringLiteral("StateMachine: No eligible network-pending assets to retry"));
        if (m_currentState.kind == State::Case::idle) {
            const RestingStatus resting = restingStatus();
            setStatus(resting.message, resting.detail);
        }
        reconcileProcessingCheckpoint();
        return;
    }
    const ScreenshotAssetSet rest = returnNetworkPendingToProcessingRetry(taken.assets);
    if (rest.isEmpty()) return;
    Log::debug(QStringLiteral("StateMachine: Retrying %1 network-pending assets after connectivity restored (batched with backoff)")
                   .arg(rest.size()));
    startNetworkRetryBatches(rest);
}

ScreenshotAssetSet ScreenshotStateMachine::returnNetworkPendingToProcessingRetry(const ScreenshotAssetSet& eligible) {
    const auto& entries = m_processingRetryController->entries();
    ScreenshotAssetSet rest;
    QSet<QString> returned;
    for (const auto& asset : eligible) {
        if (entries.contains(asset.id())) {
            returned.insert(asset.id());
        } else {
            rest.append(asset);
        }
    }
    if (!returned.isEmpty()) {
        // The processing retry runs them on its own schedule; detection must not queue them meanwhile.
        m_processingRetryController->releaseInFlight(returned);
        m_ledger->knownEmbeddingIDs.unite(returned);
        replanProcessingRetries(QStringLiteral("network became available"));
        Log::debug(QStringLiteral("StateMachine: Returned %1 network-pending asset(s) to processing retry").arg(returned.size()));
    }
    return rest;
}

void ScreenshotStateMachine::startNetworkRetryBatches(const ScreenshotAssetSet& assets) {
    if (m_isTerminationQuiescing) return;
    std::vector<ScreenshotAssetSet> batches = makeNetworkRetryBatches(assets);
    const QUuid token = QUuid::createUuid();
    m_networkRetryBatchTaskToken = token;
    m_networkRetryBatchRemainingAssets = assets;
    m_networkRetryBatchTask = TaskHandle::start(
        [self = QPointer(this), sleep = m_networkRetrySleep, token, batches = std::move(batches)](CancellationToken cancel) {
            return runNetworkRetryBatches(self, sleep, token, batches, std::move(cancel));
        });
}

QCoro::Task<> ScreenshotStateMachine::runNetworkRetryBatches(QPointer<ScreenshotStateMachine> self, SleepOperation sleep,
                                                             QUuid token, std::vector<ScreenshotAssetSet> batches,
                                                             CancellationToken cancel) {
    // A replaced token is what makes this task harmless; cancelling it only ends it sooner.
    const auto owns = [&] { return self && !cancel.isCancelled() && self->m_networkRetryBatchTaskToken == token; };
    double wait = initialBatchWait;
    for (std::size_t index = 0; index < batches.size(); ++index) {
        bool slept = true;
        try {
            co_await sleep(wait, cancel);
        } catch (...) {
            slept = false;
        }
        if (!slept) {
            // No batch is lost: what was not handed out waits for the network again.
            if (self && self->m_networkRetryBatchTaskToken == token) self->cancelNetworkRetryBatch(true);
            co_return;
        }
        if (!owns()) co_return;
        self->processNetworkRetryBatch(batches[index], index, batches.size());
        if (index + 1 == batches.size()) break;
        wait = std::min(initialBatchWait * std::pow(batchWaitMultiplier, static_cast<double>(index + 1)), maximumBatchWait);
        Log::debug(QStringLiteral("StateMachine: Waiting %1s before retry batch %2/%3").arg(secondsText(wait)).arg(index + 2).arg(batches.size()));
    }
    if (!owns()) co_return;
    self->m_networkRetryBatchRemainingAssets.clear();
    self->m_networkRetryBatchTask = nullptr;
}

void ScreenshotStateMachine::processNetworkRetryBatch(const ScreenshotAssetSet& batch, std::size_t index, std::size_t count) {
    if (m_isTerminationQuiescing) return;
    m_networkRetryBatchRemainingAssets.removeIds(assetIdSet(batch));
    Log::debug(QStringLiteral("StateMachine: Processing retry batch %1/%2 (%3 assets)").arg(index + 1).arg(count).arg(batch.size()));
    if (m_currentState.kind == State::Case::loadingFolder || m_currentState.isProcessing()) {
        // The running pass picks them up.
        for (const auto& asset : batch) m_ledger->pendingAssets.append(asset);
        Log::debug(QStringLiteral("StateMachine: Queued %1 network retry assets as pending (processing in progress)").arg(batch.size()));
        return;
    }
    // No run would start under the brake: a processing state would claim work that nothing does.
    if (isMemoryBrakeCritical()) {
        queueAssetsWhileSuspended(batch);
        return;
    }
    transition(State::processingBackground(static_cast<std::int64_t>(batch.size())));
    processAssets(batch, false);
}

void ScreenshotStateMachine::cancelNetworkRetryBatch(bool requeueRemaining) {
    m_networkRetryBatchTaskToken = QUuid::createUuid();
    if (m_networkRetryBatchTask) m_networkRetryBatchTask->cancel();
    m_networkRetryBatchTask = nullptr;
    const ScreenshotAssetSet remaining = std::exchange(m_networkRetryBatchRemainingAssets, ScreenshotAssetSet());
    // Nothing is counted and nothing is scheduled: the caller decides what comes next.
    if (requeueRemaining) m_networkRetryController.requeue(remaining);
}

std::vector<ScreenshotAssetSet> ScreenshotStateMachine::makeNetworkRetryBatches(const ScreenshotAssetSet& assets) {
    std::vector<ScreenshotAssetSet> batches;
    for (const auto& asset : assets) {
        if (batches.empty() || batches.back().size() == networkRetryBatchSize) batches.emplace_back();
        batches.back().append(asset);
    }
    return batches;
}

} // namespace glimmerdeck::processing
