// The processing checkpoint (a stored row that lives while core work is outstanding, so that the next
// launch knows when a session was cut short) and the resume counting of such a session.
#include "processing/ScreenshotStateMachine.h"

#include "core/AsyncKit.h"
#include "core/Executor.h"
#include "core/ReleaseOnPool.h"
#include "processing/ProcessingLog.h"

#include <QPointer>
#include <QScopeGuard>

#include <utility>

namespace glimmerdeck::processing {

namespace Log = ProcessingLog;

namespace {
using Changed = void (ScreenshotStateMachine::*)();

// The resume sets change in place, never copied whole: they can hold the whole library.
void uniteNotifying(ScreenshotStateMachine& machine, QSet<QString>& set, const QSet<QString>& ids, Changed changed) {
    const qsizetype before = set.size();
    set.unite(ids);
    if (set.size() != before) Q_EMIT(machine.*changed)();
}

void subtractNotifying(ScreenshotStateMachine& machine, QSet<QString>& set, const QSet<QString>& ids, Changed changed) {
    const qsizetype before = set.size();
    set.subtract(ids);
    if (set.size() != before) Q_EMIT(machine.*changed)();
}

void clearNotifying(ScreenshotStateMachine& machine, QSet<QString>& set, Changed changed) {
    if (set.isEmpty()) return;
    set.clear();
    Q_EMIT(machine.*changed)();
}

void rekeyNotifying(ScreenshotStateMachine& machine, QSet<QString>& set, const QString& oldId, const QString& newId,
                    Changed changed) {
    if (!set.remove(oldId)) return;
    set.insert(newId);
    Q_EMIT(machine.*changed)();
}

void logCheckpointError(const QString& message) { Log::error(message, AppLogger::Category::appLifecycle); }
} // namespace

bool ScreenshotStateMachine::hasProcessingRetryWork() const {
    return m_processingRetryController->queuedCount() > 0 || !m_processingRetryController->inFlightAssetIDs().isEmpty();
}

bool ScreenshotStateMachine::hasActiveWork() const {
    if (isSourceLoadingInProgress()) return true;
    const ScreenshotWorkLedger& ledger = *m_ledger;
    if (!ledger.pendingAssets.isEmpty() || !ledger.pendingOrProcessingIDs.isEmpty() || !ledger.inFlightBatchAssets.isEmpty()) {
        return true;
    }
    if (hasProcessingRetryWork()) return true;
    return m_currentState.kind == State::Case::loadingFolder || m_currentState.isProcessing();
}

bool ScreenshotStateMachine::hasPendingCoreWork() const {
    // Active work covers the processing retry as well.
    return hasActiveWork() || !m_networkRetryController.pendingAssets().isEmpty() ||
           !m_networkRetryBatchRemainingAssets.isEmpty() || m_networkRetryBatchTask;
}

QCoro::Task<> ScreenshotStateMachine::beginProcessingCheckpoint() {
    // One row covers every run until work drains: it keeps the run id and start of the first.
    if (m_activeProcessingCheckpoint || m_isTerminationQuiescing) co_return;
    const QPointer self(this);
    const auto persistence = m_dependencies.persistence;
    const ActiveProcessingCheckpoint checkpoint = ActiveProcessingCheckpoint::begin(m_clock->wallNow());
    bool stored = true;
    try {
        co_await persistence->storeCheckpoint(checkpoint);
    } catch (...) {
        stored = false;
    }
    if (!stored) {
        // No memory copy either, so the next run start writes again.
        logCheckpointError(QStringLiteral("StateMachine: failed to persist active processing checkpoint"));
        co_return;
    }
    if (!self || self->m_isTerminationQuiescing) co_return;
    self->setIfChanged(self->m_activeProcessingCheckpoint, checkpoint, &ScreenshotStateMachine::activeProcessingCheckpointChanged);
}

void ScreenshotStateMachine::reconcileProcessingCheckpoint() {
    if (!m_activeProcessingCheckpoint || hasPendingCoreWork()) return;
    // Work cut short by the quit must be found again at the next launch.
    if (m_isTerminationQuiescing) return;
    if (m_checkpointClearTask) m_checkpointClearTask->cancel();
    m_checkpointClearTask = TaskHandle::start(
        [self = QPointer(this)](CancellationToken cancel) { return clearProcessingCheckpoint(self, std::move(cancel)); });
}

QCoro::Task<> ScreenshotStateMachine::clearProcessingCheckpoint(QPointer<ScreenshotStateMachine> self, CancellationToken cancel) {
    if (!self || cancel.isCancelled()) co_return;
    const auto persistence = self->m_dependencies.persistence;
    bool removed = true;
    try {
        co_await persistence->removeCheckpoint();
    } catch (...) {
        removed = false;
    }
    if (!removed) {
        // Row and memory copy stay; the next reconciliation with no work starts another clear.
        logCheckpointError(QStringLiteral("StateMachine: failed to clear active processing checkpoint"));
        co_return;
    }
    if (!self) co_return;
    // Cancelled by a newer clear or by the reset, either of which now owns the outcome; cancelled by
    // termination, the row goes back so that the next launch still finds it.
    const bool terminating = self->m_isTerminationQuiescing;
    if (cancel.isCancelled() && !terminating) co_return;
    ScreenshotStateMachine& machine = *self;
    if (terminating || machine.hasPendingCoreWork()) {
        // A run started while the row was being deleted: write it back.
        const ActiveProcessingCheckpoint checkpoint =
            machine.m_activeProcessingCheckpoint.value_or(ActiveProcessingCheckpoint::begin(machine.m_clock->wallNow()));
        bool restored = true;
        try {
            co_await persistence->storeCheckpoint(checkpoint);
        } catch (...) {
            restored = false;
        }
        if (!self) co_return;
        if (!restored) logCheckpointError(QStringLiteral("StateMachine: failed to restore active processing checkpoint"));
        // Without a row the memory copy must go too, or no later run would write the row again.
        std::optional<ActiveProcessingCheckpoint> copy;
        if (restored) copy = checkpoint;
        self->setIfChanged(self->m_activeProcessingCheckpoint, std::move(copy), &ScreenshotStateMachine::activeProcessingCheckpointChanged);
        if (!cancel.isCancelled()) self->m_checkpointClearTask = nullptr;
        co_return;
    }
    machine.setIfChanged(machine.m_activeProcessingCheckpoint, std::nullopt, &ScreenshotStateMachine::activeProcessingCheckpointChanged);
    machine.setIfChanged(machine.m_isResumingInterruptedProcessing, false, &ScreenshotStateMachine::isResumingInterruptedProcessingChanged);
    clearNotifying(machine, machine.m_resumeDiscoveredAssetIDs, &ScreenshotStateMachine::resumeDiscoveredAssetIDsChanged);
    clearNotifying(machine, machine.m_resumeCompletedAssetIDs, &ScreenshotStateMachine::resumeCompletedAssetIDsChanged);
    clearNotifying(machine, machine.m_resumeIneligibleAssetIDs, &ScreenshotStateMachine::resumeIneligibleAssetIDsChanged);
    machine.m_checkpointClearTask = nullptr;
    Log::debug(QStringLiteral("Processing session checkpoint cleared after core work drained"));
}

QCoro::Task<> ScreenshotStateMachine::detectInterruptedSession() {
    const QPointer self(this);
    const auto persistence = m_dependencies.persistence;
    const QString unavailable = QStringLiteral("StateMachine: active processing checkpoint is unavailable");
    std::optional<ActiveProcessingCheckpoint> stored;
    bool readable = true;
    try {
        stored = co_await persistence->loadCheckpoint();
    } catch (...) {
        readable = false;
    }
    if (!readable) {
        // Left in place: the next run start writes a new record over it.
        logCheckpointError(unavailable);
        co_return;
    }
    if (!stored) co_return;
    if (!stored->isResumable()) {
        // Another version is discarded, not migrated.
        bool removed = true;
        try {
            co_await persistence->removeCheckpoint();
        } catch (...) {
            removed = false;
        }
        if (!removed) logCheckpointError(unavailable);
        co_return;
    }
    if (!self) co_return;
    self->setIfChanged(self->m_activeProcessingCheckpoint, std::move(stored), &ScreenshotStateMachine::activeProcessingCheckpointChanged);
    self->setIfChanged(self->m_isResumingInterruptedProcessing, true, &ScreenshotStateMachine::isResumingInterruptedProcessingChanged);
    Log::debug(QStringLiteral("Detected an interrupted processing session"));
}

void ScreenshotStateMachine::trackResumeCandidates(const ScreenshotAssetSet& assets) {
    if (!m_isResumingInterruptedProcessing || assets.isEmpty()) return;
    QSet<QString> kept;
    QSet<QString> indexed;
    for (const auto& asset : assets) {
        const QString id = asset.id();
        // Skip-listed, or a Photos screenshot while the Photos source is off, or declared not to count.
        if (!isAssetEligibleForProcessing(asset) || m_resumeIneligibleAssetIDs.contains(id)) continue;
        // Only ids the sets lack: the launch hands the same library over more than once.
        if (!m_resumeDiscoveredAssetIDs.contains(id)) kept.insert(id);
        if (!m_resumeCompletedAssetIDs.contains(id) && m_ledger->processedAssetIDs.contains(id)) indexed.insert(id);
    }
    uniteNotifying(*this, m_resumeDiscoveredAssetIDs, kept, &ScreenshotStateMachine::resumeDiscoveredAssetIDsChanged);
    uniteNotifying(*this, m_resumeCompletedAssetIDs, indexed, &ScreenshotStateMachine::resumeCompletedAssetIDsChanged);
    refreshLoadingProgress();
}

ScreenshotStateMachine::ResumeTracking ScreenshotStateMachine::resumeTracking() const {
    return {m_resumeDiscoveredAssetIDs, m_resumeCompletedAssetIDs, m_resumeIneligibleAssetIDs,
            m_ledger->processedAssetIDs, m_ledger->skippedAssets->snapshot(), isPhotosLibraryEnabled()};
}

ScreenshotStateMachine::ResumeTracking ScreenshotStateMachine::trackedResume(const ScreenshotAssetSet& assets,
                                                                             ResumeTracking tracking) {
    for (const auto& asset : assets) {
        const QString id = asset.id();
        // As isAssetEligibleForProcessing, from the copies.
        if (tracking.skipped.contains(id) || (asset.photosAsset() && !tracking.isPhotosLibraryEnabled) ||
            tracking.ineligible.contains(id)) {
            continue;
        }
        if (!tracking.discovered.contains(id)) tracking.discovered.insert(id);
        if (!tracking.completed.contains(id) && tracking.processed.contains(id)) tracking.completed.insert(id);
    }
    return tracking;
}

QCoro::Task<> ScreenshotStateMachine::trackResumeCandidatesOffMainThread(ScreenshotAssetSet assets) {
    const QPointer self(this);
    // This may be the list's last copy: an event's, handed here.
    const auto freeAssetsOnPool = qScopeGuard([&assets] { releaseOnPool(std::move(assets)); });
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!self || !self->m_isResumingInterruptedProcessing || assets.isEmpty()) co_return;
        const ResumeTracking before = self->resumeTracking();
        auto tracking = runOn(Executor::pool(), [assets, before] { return trackedResume(assets, before); });
        ResumeTracking after = co_await std::move(tracking);
        // The sets replaced may be their last copies, and the copies made are as large: the pool frees them.
        const auto freeOnPool = qScopeGuard([&after] { releaseOnPool(std::move(after)); });
        if (!self) co_return;
        if (!self->m_isResumingInterruptedProcessing || self->resumeTracking() != before) continue;
        // Tracking only adds: a size that changed is a set that changed.
        if (after.discovered.size() != before.discovered.size()) {
            std::swap(self->m_resumeDiscoveredAssetIDs, after.discovered);
            Q_EMIT self->resumeDiscoveredAssetIDsChanged();
        }
        if (after.completed.size() != before.completed.size()) {
            std::swap(self->m_resumeCompletedAssetIDs, after.completed);
            Q_EMIT self->resumeCompletedAssetIDsChanged();
        }
        self->refreshLoadingProgress();
        co_return;
    }
    if (self) self->trackResumeCandidates(assets);
}

void ScreenshotStateMachine::trackDetectedResumeCandidates(const ScreenshotAssetSet& assets) {
    if (!m_isResumingInterruptedProcessing) return;
    if (assets.size() < resumeTrackingOnPoolFrom) {
        trackResumeCandidates(assets);
        return;
    }
    // The list is moved on, so that the pass frees it on the pool.
    TaskHandle::start([self = QPointer(this), assets](CancellationToken) mutable -> QCoro::Task<> {
        if (!self) co_return;
        auto tracking = self->trackResumeCandidatesOffMainThread(std::move(assets));
        co_await std::move(tracking);
    });
}

void ScreenshotStateMachine::markResumeAssetCompleted(const QString& assetId) {
    if (!m_isResumingInterruptedProcessing || !m_resumeDiscoveredAssetIDs.contains(assetId)) return;
    uniteNotifying(*this, m_resumeCompletedAssetIDs, {assetId}, &ScreenshotStateMachine::resumeCompletedAssetIDsChanged);
    refreshLoadingProgress();
}

void ScreenshotStateMachine::markResumeIneligible(const QSet<QString>& assetIds) {
    if (assetIds.isEmpty()) return;
    uniteNotifying(*this, m_resumeIneligibleAssetIDs, assetIds, &ScreenshotStateMachine::resumeIneligibleAssetIDsChanged);
    subtractNotifying(*this, m_resumeDiscoveredAssetIDs, assetIds, &ScreenshotStateMachine::resumeDiscoveredAssetIDsChanged);
    subtractNotifying(*this, m_resumeCompletedAssetIDs, assetIds, &ScreenshotStateMachine::resumeCompletedAssetIDsChanged);
    refreshLoadingProgress();
}

std::optional<std::pair<std::int64_t, std::int64_t>> ScreenshotStateMachine::resumeProgress() const {
    if (!m_isResumingInterruptedProcessing || m_resumeDiscoveredAssetIDs.isEmpty()) return std::nullopt;
    // Only completed ids that were discovered count.
    std::int64_t completed = 0;
    for (const QString& id : m_resumeCompletedAssetIDs) {
        if (m_resumeDiscoveredAssetIDs.contains(id)) ++completed;
    }
    return std::pair{completed, static_cast<std::int64_t>(m_resumeDiscoveredAssetIDs.size())};
}

void ScreenshotStateMachine::moveStartupAndResumeTracking(const QString& oldId, const QString& newId) {
    rekeyNotifying(*this, m_startupSearchTrackedAssetIds, oldId, newId, &ScreenshotStateMachine::startupSearchTrackedAssetIdsChanged);
    rekeyNotifying(*this, m_resumeDiscoveredAssetIDs, oldId, newId, &ScreenshotStateMachine::resumeDiscoveredAssetIDsChanged);
    rekeyNotifying(*this, m_resumeCompletedAssetIDs, oldId, newId, &ScreenshotStateMachine::resumeCompletedAssetIDsChanged);
    rekeyNotifying(*this, m_resumeIneligibleAssetIDs, oldId, newId, &ScreenshotStateMachine::resumeIneligibleAssetIDsChanged);
}

QCoro::Task<> ScreenshotStateMachine::recordMissingAssetDates(ScreenshotAssetSet assets) {
    if (assets.isEmpty() || m_isTerminationQuiescing) co_return;
    const QPointer self(this);
    const auto persistence = m_dependencies.persistence;
    library::PersistentIDCatalogSnapshot catalog = co_await persistence->assetDateCatalogSnapshot();
    if (!self || !catalog.isAvailable) co_return;
    // A pass over the whole list, and at a first launch a record of each: on the pool, which also
    // frees the catalog's ids.
    auto listing = runOn(Executor::pool(), [assets = std::move(assets), recorded = std::move(catalog.ids)] {
        return unrecordedDates(assets, recorded);
    });
    QList<library::AssetDateRecord> records = co_await std::move(listing);
    if (!self) co_return;
    co_await self->storeAssetDates(std::move(records));
}

} // namespace glimmerdeck::processing
