/*
 * Re-embeds screenshots whose records changed, then settles their refresh marks.
 * notePendingRefresh collects them, startMetadataRefreshOnService decides when to begin,
 * runMetadataRefresh takes them from the front, and finishMetadataRefresh chooses whether a
 * refresh or a drain comes next. A refresh never starts during a drain, and its ownership token
 * tells the current task from a replaced one. Entries carry the revision they were noted at, so a
 * screenshot that changed meanwhile is not completed on old results.
 */
#include "descriptions/LowOCRVisualDescriptionService.h"

#include "logging/AppLogger.h"

namespace glimmerdeck::descriptions {

using AppLogger::Category;

namespace {
// Below this many pending refreshes an unforced refresh waits while screenshots are queued.
constexpr qsizetype refreshBatchThreshold = 16;
// Failed refreshes in a row after which a screenshot leaves the pending refreshes.
constexpr int refreshAttempts = 3;
} // namespace

// A note for an older revision is dropped. The start attempt is unforced, so it may leave the
// entry waiting for more.
void LowOCRVisualDescriptionService::notePendingRefresh(const QString& assetId, int revision) {
    if (revision != revisionOf(assetId)) return;
    m_pendingRefreshes.assign(assetId, revision);
    updateSearchImprovementStatus();
    startMetadataRefreshOnService(false, 0);
}

// Reports only when the answer changes, so it can be called after any step without repeating
// itself.
void LowOCRVisualDescriptionService::updateSearchImprovementStatus() {
    const bool pending =
        !m_activeGenerationAssetIDs.isEmpty() || !m_pendingRefreshes.isEmpty() || m_refreshOwnership.isActive();
    if (pending == m_lastReportedSearchImprovementStatus) return;
    m_lastReportedSearchImprovementStatus = pending;
    m_dependencies.reportSearchImprovementStatus(pending);
}

// Returns whether a refresh was started; callers schedule a drain when it was not. Unforced, 15
// pending entries wait while screenshots are queued, but 16 start, and a single one starts when
// the queue is empty.
bool LowOCRVisualDescriptionService::startMetadataRefreshOnService(bool force, double delaySeconds) {
    if (workIsBlocked() || m_runPhase.kind == RunPhase::Kind::draining || m_refreshOwnership.isActive()) return false;
    const qsizetype pending = m_pendingRefreshes.size();
    if (pending == 0) return false;
    if (!force && pending < refreshBatchThreshold && !m_queue.isEmpty()) return false;
    // The timer is dropped because finishMetadataRefresh schedules whatever follows.
    if (m_runPhase.kind == RunPhase::Kind::scheduled) cancelScheduledDrain();

    AppLogger::debug(QStringLiteral("Starting low-OCR metadata refresh for %1 description(s); queued enrichment: %2")
                         .arg(pending)
                         .arg(m_queue.size()),
                     Category::searchIndexing);
    const std::weak_ptr<LowOCRVisualDescriptionService> weak = weak_from_this();
    // The dependencies are copied so that the sleep needs no hold on the service, which may be
    // released during the delay.
    m_refreshOwnership = startOwnedTask(
        [weak, dependencies = m_dependencies, delaySeconds](CancellationToken token, QUuid owner) -> QCoro::Task<> {
            if (weak.expired()) co_return;
            if (delaySeconds > 0) {
                bool slept = true;
                try {
                    auto sleeping = dependencies.sleep(delaySeconds, token);
                    co_await std::move(sleeping);
                } catch (...) {
                    slept = false;
                }
                // A sleep that ends early still gives up the ownership, or no later refresh could
                // start. It is not counted as a failed run.
                if (!slept) {
                    if (const auto self = weak.lock()) self->finishMetadataRefresh(owner, false);
                    co_return;
                }
            }
            const auto self = weak.lock();
            if (!self) co_return;
            auto refreshing = self->runMetadataRefresh(token);
            const bool failed = co_await std::move(refreshing);
            self->finishMetadataRefresh(owner, failed);
        });
    return true;
}

bool LowOCRVisualDescriptionService::refreshMayContinue(const CancellationToken& token) const {
    return !token.isCancelled() && !workIsBlocked() && m_runPhase.kind != RunPhase::Kind::draining;
}

// Returns true only when a re-embedding or its completion failed; a cancelled or blocked run
// returns false. The first failure ends the run, leaving the remaining entries for a later turn.
QCoro::Task<bool> LowOCRVisualDescriptionService::runMetadataRefresh(CancellationToken token) {
    if (m_pendingRefreshes.isEmpty()) co_return false;
    m_dependencies.postMetadataInvalidation(m_pendingRefreshes.ids());
    bool completedAny = false;
    while (const auto* first = m_pendingRefreshes.front()) {
        if (!refreshMayContinue(token)) co_return false;
        // Id and revision are copied because the list may change during the awaits, after which
        // the pointer to the front entry can no longer be used.
        const QString id = first->first;
        const int revision = first->second;
        auto embedding = m_dependencies.refreshEmbedding(id, token);
        const bool embedded = co_await std::move(embedding);
        if (!refreshMayContinue(token)) co_return false;
        const int* pendingRevision = m_pendingRefreshes.find(id);
        // The entry was dropped or the screenshot changed during the embedding, so this result
        // completes nothing and the old failures are forgotten.
        if (!pendingRevision || *pendingRevision != revision || revisionOf(id) != revision) {
            m_pendingRefreshes.remove(id);
            m_consecutiveRefreshFailures.remove(id);
            continue;
        }
        if (!embedded) {
            noteFailedRefresh(id);
            co_return true;
        }
        auto completing = completeMetadataRefresh(id, revision);
        const bool completed = co_await std::move(completing);
        if (!completed) {
            // The pending entry may have changed meanwhile; a dropped one stays dropped.
            if (m_pendingRefreshes.contains(id)) noteFailedRefresh(id);
            co_return true;
        }
        m_pendingRefreshes.remove(id);
        m_consecutiveRefreshFailures.remove(id);
        completedAny = true;
    }
    if (completedAny) m_dependencies.reportSearchIndexImprovement();
    co_return false;
}

void LowOCRVisualDescriptionService::noteFailedRefresh(const QString& assetId) {
    // A screenshot whose re-embedding keeps failing (one gone from the library never succeeds) must not
    // hold every later refresh and batch back: after its third failure in a row it leaves the list,
    // its record still marked for a later pass over it.
    const int failures = ++m_consecutiveRefreshFailures[assetId];
    // The first and second failures move the entry behind the others, so that they are tried
    // before it; the third removes it.
    if (failures < refreshAttempts) {
        m_pendingRefreshes.moveToBack(assetId);
        return;
    }
    m_pendingRefreshes.remove(assetId);
    m_consecutiveRefreshFailures.remove(assetId);
    AppLogger::warning(QStringLiteral("Low-OCR metadata refresh gave up on an asset after %1 failed attempts")
                           .arg(refreshAttempts),
                       Category::searchIndexing);
}

void LowOCRVisualDescriptionService::finishMetadataRefresh(const QUuid& token, bool runFailed) {
    // A task that lost its ownership to a newer one must not clear that one's state.
    if (!m_refreshOwnership.isOwnedBy(token)) return;
    m_refreshOwnership = {};
    if (!workIsBlocked()) {
        // After a failed run, queued screenshots take the next turn rather than another forced refresh,
        // as long as a batch may take any (below 16 pending refreshes).
        const bool batchesNext = runFailed && !m_queue.isEmpty() && m_pendingRefreshes.size() < refreshBatchThreshold;
        if (!m_pendingRefreshes.isEmpty() && !batchesNext)
            startMetadataRefreshOnService(true, drainDelaySeconds);
        else
            scheduleDrainOnService(drainDelaySeconds);
    }
    updateSearchImprovementStatus();
}

// Called only after the embedding succeeded, so an interruption before this point leaves the
// stored mark, which reconciliation picks up again. A record that is gone or no longer marked
// counts as completed.
QCoro::Task<bool> LowOCRVisualDescriptionService::completeMetadataRefresh(QString assetId, int revision) {
    if (revisionOf(assetId) != revision) co_return false;
    auto reading = readRecord(assetId);
    const RecordRead read = co_await std::move(reading);
    if (read.failed) co_return false;
    const std::optional<Record>& record = read.record;
    if (!record || record->metadataRefreshPending != true) co_return true;
    if (revisionOf(assetId) != revision) co_return false;
    try {
        // A record with a description or a failure reason is kept without its mark. One with
        // neither has served its purpose once search is updated, and is removed.
        if (record->description || record->failureReason) {
            Record refreshed = *record;
            refreshed.metadataRefreshPending.reset();
            auto storing = m_dependencies.storeRecord(assetId, refreshed);
            co_await std::move(storing);
        } else {
            auto removing = m_dependencies.removeRecord(assetId);
            co_await std::move(removing);
        }
    } catch (...) {
        co_return false;
    }
    // A revision that moved during the write makes the completion count as failed, so the caller
    // does not drop the entry as done.
    co_return revisionOf(assetId) == revision;
}

} // namespace glimmerdeck::descriptions
