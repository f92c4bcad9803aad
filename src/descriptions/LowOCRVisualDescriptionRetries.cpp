/*
 * Decides when failed work may run again, on two levels. Repeated worker time-outs pause the whole
 * service, while a failure of a single screenshot is written to its record and, if transient,
 * entered in a table of retries. One timer serves that table: it is set for the earliest entry and
 * must be set anew whenever the table changes. When it fires, the due screenshots return to the
 * front of the queue and a drain is requested. Both timers report back with their ownership token,
 * and a report whose token no longer matches is ignored.
 */
#include "descriptions/LowOCRVisualDescriptionService.h"

#include "logging/AppLogger.h"

#include <algorithm>

namespace glimmerdeck::descriptions {

using library::ScreenshotSource;
using AppLogger::Category;

namespace {

// Consecutive time-outs from which the service pauses, and the pause's first and longest length.
constexpr int timeoutsBeforePause = 3;
constexpr double firstPauseSeconds = 300;
constexpr double longestPauseSeconds = 3600;
// A transient failure is retried an hour later, two hours after the second; the third is final.
constexpr double firstRetrySeconds = 3600;
// Also the ceiling for the stored count, so a record never shows more than 3 failures.
constexpr std::int64_t maxFailureCount = 3;

// base × 2^exponent, at most `cap`.
double doubledUpTo(double base, int exponent, double cap) {
    // Doubling stops once the cap is reached, so a large exponent costs few steps and cannot
    // overflow. With base 300, exponent 4 and cap 3600 the value runs 600, 1200, 2400, 4800 and is
    // returned as 3600.
    double value = base;
    for (int step = 0; step < exponent && value < cap; ++step) value *= 2;
    return std::min(value, cap);
}

} // namespace

bool LowOCRVisualDescriptionService::isPreparedAssetCurrent(const PreparedAsset& prepared) const {
    return isAssetCurrent(prepared.assetId, prepared.revision, prepared.workGeneration);
}

// Both numbers must match: the revision covers a change to this one screenshot, while a new work
// generation outdates all work begun before it. A screenshot whose revision was never raised has
// revision 0.
bool LowOCRVisualDescriptionService::isAssetCurrent(const QString& assetId, int revision, quint64 generation) const {
    return generation == m_workGeneration && revision == revisionOf(assetId);
}

void LowOCRVisualDescriptionService::pauseAfterWorkerTimeouts() {
    const int count = m_consecutiveWorkerTimeouts;
    // A pause that is already running is neither extended nor replaced.
    if (count < timeoutsBeforePause || m_workerTimeoutBackoffOwnership.isActive()) return;
    // The third time-out in a row gives 300 s, the fourth 600 s, the fifth 1200 s, the sixth 2400
    // s, and from the seventh on it stays at 3600 s.
    const double delay = doubledUpTo(firstPauseSeconds, count - timeoutsBeforePause, longestPauseSeconds);
    AppLogger::warning(QStringLiteral("Pausing low-OCR visual enrichment for %1s after repeated worker timeouts")
                           .arg(qint64(delay)),
                       Category::searchIndexing);
    // The task holds a weak pointer and its own copy of the dependencies, so a sleep of up to an
    // hour does not keep the service alive.
    const std::weak_ptr<LowOCRVisualDescriptionService> weak = weak_from_this();
    m_workerTimeoutBackoffOwnership = startOwnedTask(
        [weak, dependencies = m_dependencies, delay](CancellationToken token, QUuid owner) -> QCoro::Task<> {
            bool completed = true;
            try {
                auto sleeping = dependencies.sleep(delay, token);
                co_await std::move(sleeping);
            } catch (...) {
                completed = false;
            }
            if (const auto self = weak.lock()) self->finishWorkerTimeoutPause(owner, completed);
        });
}

void LowOCRVisualDescriptionService::finishWorkerTimeoutPause(const QUuid& token, bool completed) {
    if (!m_workerTimeoutBackoffOwnership.isOwnedBy(token)) return;
    // Must be cleared before the drain is requested, because scheduleDrainOnService returns at
    // once while a pause is active.
    m_workerTimeoutBackoffOwnership = {};
    if (completed) scheduleDrainOnService(drainDelaySeconds);
}

// Resetting the count means that three further time-outs in a row are needed before the next
// pause.
void LowOCRVisualDescriptionService::cancelWorkerTimeoutPause() {
    cancelAndClear(m_workerTimeoutBackoffOwnership);
    m_consecutiveWorkerTimeouts = 0;
}

// Answers the record only if it was written and the screenshot was still current afterwards. In
// the other cases no retry is scheduled.
QCoro::Task<std::optional<LowOCRVisualDescriptionService::Record>>
LowOCRVisualDescriptionService::recordFailure(PreparedAsset prepared, FailureReason reason) {
    if (!isPreparedAssetCurrent(prepared)) co_return std::nullopt;
    auto reading = readRecord(prepared.assetId);
    const RecordRead read = co_await std::move(reading);
    const std::optional<Record>& stored = read.record; // an unreadable record counts as none
    // Tested again because the screenshot may have changed while its record was read.
    if (!isPreparedAssetCurrent(prepared)) co_return std::nullopt;

    // Failures add up only for the same image input under the same settings; otherwise counting
    // starts again at 1. A stored count of 1 gives failure 2. A stored count of 3 gives 4, which
    // is not below the limit and is written back as 3.
    std::int64_t failureNumber = 1;
    if (stored && stored->matchesCurrentSettings(m_settingsHash) && stored->inputHash == prepared.inputHash)
        failureNumber = std::min(stored->failureCount, maxFailureCount) + 1;

    Record record;
    record.modelID = Record::currentModelID;
    record.inputHash = prepared.inputHash;
    record.failureCount = std::min(failureNumber, maxFailureCount);
    // Without a retry time the failure is final. Failure 1 doubles zero times and waits 3600 s,
    // failure 2 doubles once and waits 7200 s; the factor 1000 turns seconds into milliseconds.
    if (!library::isFinalFailureReason(reason) && failureNumber < maxFailureCount)
        record.nextRetryAt = m_dependencies.now().addMSecs(
            qint64(doubledUpTo(firstRetrySeconds, int(failureNumber) - 1, firstRetrySeconds * 2) * 1000));
    record.failureReason = reason;
    record.metadataRefreshPending = true;

    bool written = true;
    try {
        auto storing = m_dependencies.storeRecord(prepared.assetId, record);
        co_await std::move(storing);
    } catch (...) {
        written = false;
    }
    if (!written) co_return std::nullopt;
    m_dependencies.postMetadataInvalidation({prepared.assetId});
    // The write was another wait, so only a screenshot that is still current gets its retry and
    // refresh. For an outdated one the record just written is removed.
    if (isPreparedAssetCurrent(prepared)) {
        scheduleTransientRetryIfNeeded(prepared, record);
        notePendingRefresh(prepared.assetId, prepared.revision);
        co_return record;
    }
    try {
        auto removing = m_dependencies.removeRecord(prepared.assetId);
        co_await std::move(removing);
    } catch (...) {
        // Left for the next pass over this screenshot, which judges it by its settings and input.
    }
    co_return std::nullopt;
}

// Also clears the table: if this record allows no retry, an older entry for the screenshot is
// dropped. When there was none, timer and status are left alone.
void LowOCRVisualDescriptionService::scheduleTransientRetryIfNeeded(const PreparedAsset& prepared, const Record& record) {
    const bool retry = isPreparedAssetCurrent(prepared) && record.matchesCurrentSettings(m_settingsHash) &&
                       record.inputHash == prepared.inputHash && record.nextRetryAt &&
                       !record.suppressesRetry(prepared.inputHash, m_settingsHash);
    if (retry) {
        // Inserting replaces an older entry, so a screenshot has at most one retry waiting.
        m_scheduledTransientRetries.insert(prepared.assetId,
                                           ScheduledTransientRetry{QUuid::createUuid(), prepared.asset, prepared.revision,
                                                                   prepared.workGeneration, prepared.inputHash,
                                                                   record.failureCount, *record.nextRetryAt});
    } else if (!removeScheduledRetry(prepared.assetId)) {
        return;
    }
    rescheduleTransientRetryTimer();
    updateSearchImprovementStatus();
}

void LowOCRVisualDescriptionService::rescheduleTransientRetryTimer() {
    cancelAndClear(m_transientRetryOwnership);
    if (m_scheduledTransientRetries.isEmpty()) return;
    QDateTime earliest;
    for (const ScheduledTransientRetry& retry : std::as_const(m_scheduledTransientRetries))
        if (!earliest.isValid() || retry.retryAt < earliest) earliest = retry.retryAt;
    // A retry time already past gives a negative distance, which is raised to 0 so that the timer
    // fires at once.
    const double delay = std::max<qint64>(m_dependencies.now().msecsTo(earliest), 0) / 1000.0;

    const std::weak_ptr<LowOCRVisualDescriptionService> weak = weak_from_this();
    m_transientRetryOwnership = startOwnedTask(
        [weak, dependencies = m_dependencies, delay, earliest](CancellationToken token, QUuid owner) -> QCoro::Task<> {
            bool completed = true;
            try {
                auto sleeping = dependencies.sleep(delay, token);
                co_await std::move(sleeping);
            } catch (...) {
                completed = false;
            }
            if (const auto self = weak.lock()) self->releaseDueTransientRetries(owner, earliest, completed);
        });
}

void LowOCRVisualDescriptionService::releaseDueTransientRetries(const QUuid& token, const QDateTime& referenceDate,
                                                                bool completed) {
    if (!m_transientRetryOwnership.isOwnedBy(token)) return;
    m_transientRetryOwnership = {};
    if (!completed) return;

    QList<ScheduledTransientRetry> due;
    for (auto it = m_scheduledTransientRetries.begin(); it != m_scheduledTransientRetries.end();) {
        // Compared with the time the timer was set for, not with the clock. An entry that fell due
        // in between stays in the table and is picked up by the timer set below, with a delay of
        // 0.
        if (it->retryAt <= referenceDate) {
            due.append(*it);
            it = m_scheduledTransientRetries.erase(it);
        } else {
            ++it;
        }
    }
    int released = 0;
    for (const ScheduledTransientRetry& retry : due) {
        const QString id = retry.asset.id();
        // The entry has already left the table, so a screenshot that is outdated, in the running
        // batch or queued by other means simply loses its retry.
        if (!isAssetCurrent(id, retry.revision, retry.workGeneration) || m_inFlightAssetIDs.contains(id) ||
            m_queue.contains(id))
            continue;
        requeueAtFront(retry.asset, retry.revision, retry.workGeneration);
        ++released;
    }
    rescheduleTransientRetryTimer();
    if (released > 0) {
        AppLogger::debug(QStringLiteral("Released %1 low-OCR transient retry asset(s); %2 remain scheduled")
                             .arg(released)
                             .arg(m_scheduledTransientRetries.size()),
                         Category::searchIndexing);
        // A delay of 0 asks for the drain at once, since these screenshots have already served
        // their waiting time.
        scheduleDrainOnService(0);
    }
    updateSearchImprovementStatus();
}

// Runs backwards because each screenshot is pushed to the very front: for A, B, C the pushes are
// C, B, A, and the queue then begins A, B, C.
void LowOCRVisualDescriptionService::requeuePreparedAssets(const QList<PreparedAsset>& prepared) {
    for (auto it = prepared.crbegin(); it != prepared.crend(); ++it)
        if (isPreparedAssetCurrent(*it)) requeueAtFront(it->asset, it->revision, it->workGeneration);
}

void LowOCRVisualDescriptionService::requeueAtFront(const ScreenshotSource& source, int revision, quint64 generation) {
    const QString id = source.id();
    // A screenshot already in the queue keeps its place and is not moved forward.
    if (!isAssetCurrent(id, revision, generation) || m_queue.contains(id)) return;
    m_queue.pushFront(id, source);
}

void LowOCRVisualDescriptionService::requeueForReconciliation(const ScreenshotSource& source, int revision,
                                                              quint64 generation) {
    const QString id = source.id();
    if (!isAssetCurrent(id, revision, generation) || m_queue.contains(id)) return;
    // Forgetting the reconciled revision makes the screenshot count as not yet reconciled when its
    // turn comes. One already queued returns above and keeps its mark.
    m_cacheReconciledRevisions.remove(id);
    m_queue.pushBack(id, source);
}

} // namespace glimmerdeck::descriptions
