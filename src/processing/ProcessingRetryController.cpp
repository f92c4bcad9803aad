#include "processing/ProcessingRetryController.h"

#include "core/Assert.h"

#include <algorithm>
#include <chrono>

namespace glimmerdeck::processing {

ProcessingRetryController::ProcessingRetryController(std::vector<double> retryDelays, std::shared_ptr<Clock> clock)
    : m_retryDelays(std::move(retryDelays)), m_clock(std::move(clock)) {
    GLIMMERDECK_ASSERT(!m_retryDelays.empty());
    GLIMMERDECK_ASSERT(std::ranges::all_of(m_retryDelays, [](double delay) { return delay >= 0; }));
}

double ProcessingRetryController::now() const { return std::chrono::duration<double>(m_clock->uptimeNow()).count(); }

ProcessingRetryController::RecordedFailures ProcessingRetryController::recordFailures(
    const std::vector<library::ScreenshotSource>& screenshots) {
    RecordedFailures result;
    QSet<QString> seen;
    for (const auto& screenshot : screenshots) {
        const QString id = screenshot.id();
        if (seen.contains(id)) continue;
        seen.insert(id);
        if (m_exhaustedAssetIDs.contains(id)) {
            result.exhausted.insert(id);
            continue;
        }
        if (const auto waiting = m_entries.find(id); waiting != m_entries.end() && !waiting->isInFlight) {
            // A repeated report of a failure already scheduled is not a new failure.
            waiting->asset = screenshot;
            result.scheduled.insert(id);
            continue;
        }
        const std::int64_t attempts = m_attemptCounts.value(id, 0) + 1;
        m_attemptCounts.insert(id, attempts);
        if (attempts > static_cast<std::int64_t>(m_retryDelays.size())) {
            m_entries.remove(id);
            m_exhaustedAssetIDs.insert(id);
            result.exhausted.insert(id);
            continue;
        }
        const double dueAt = now() + m_retryDelays[static_cast<std::size_t>(attempts - 1)];
        m_entries.insert(id, Entry{screenshot, attempts, dueAt, false, ++m_nextSequence});
        result.scheduled.insert(id);
    }
    return result;
}

ScreenshotAssetSet ProcessingRetryController::takeDueAssets() {
    const double time = now();
    // The sort keys sit beside the pointers, so sorting a long queue does not chase every entry.
    struct Due {
        double dueAt;
        std::uint64_t sequence;
        Entry* entry;
    };
    std::vector<Due> due;
    for (auto& entry : m_entries) {
        if (!entry.isInFlight && entry.dueAt <= time) due.push_back({entry.dueAt, entry.sequence, &entry});
    }
    // Sequences are unique, so this order is total and matches a stable sort by due time.
    std::ranges::sort(due, [](const Due& a, const Due& b) {
        return a.dueAt < b.dueAt || (a.dueAt == b.dueAt && a.sequence < b.sequence);
    });
    ScreenshotAssetSet result;
    result.reserve(due.size());
    for (const Due& item : due) {
        item.entry->isInFlight = true;
        result.append(item.entry->asset);
    }
    return result;
}

std::optional<double> ProcessingRetryController::earliestQueuedDueAt() const {
    std::optional<double> earliest;
    for (const auto& entry : m_entries) {
        if (!entry.isInFlight && (!earliest || entry.dueAt < *earliest)) earliest = entry.dueAt;
    }
    return earliest;
}

qsizetype ProcessingRetryController::queuedCount() const {
    return std::ranges::count_if(m_entries, [](const Entry& entry) { return !entry.isInFlight; });
}

QSet<QString> ProcessingRetryController::inFlightAssetIDs() const {
    QSet<QString> ids;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->isInFlight) ids.insert(it.key());
    }
    return ids;
}

void ProcessingRetryController::releaseInFlight(const QSet<QString>& assetIds) {
    for (const auto& id : assetIds) {
        if (const auto entry = m_entries.find(id); entry != m_entries.end()) entry->isInFlight = false;
    }
}

void ProcessingRetryController::migrateAsset(const QString& oldAssetId, const library::ScreenshotSource& newAsset) {
    const QString newAssetId = newAsset.id();
    if (const auto old = m_entries.find(oldAssetId); old != m_entries.end()) {
        Entry moved = *old;
        moved.asset = newAsset;
        m_entries.erase(old);
        m_entries.insert(newAssetId, std::move(moved));
    }
    if (const auto count = m_attemptCounts.find(oldAssetId); count != m_attemptCounts.end()) {
        const std::int64_t attempts = *count;
        m_attemptCounts.erase(count);
        m_attemptCounts.insert(newAssetId, attempts);
    }
    if (m_exhaustedAssetIDs.remove(oldAssetId)) m_exhaustedAssetIDs.insert(newAssetId);
}

void ProcessingRetryController::removeAssets(const QSet<QString>& assetIds) {
    for (const auto& id : assetIds) {
        m_entries.remove(id);
        m_attemptCounts.remove(id);
        m_exhaustedAssetIDs.remove(id);
    }
}

void ProcessingRetryController::reset() {
    cancelSchedule();
    m_entries.clear();
    m_attemptCounts.clear();
    m_exhaustedAssetIDs.clear();
    m_nextSequence = 0;
}

void ProcessingRetryController::cancelSchedule() {
    if (m_scheduledTask) m_scheduledTask->cancel();
    clearSchedule();
}

void ProcessingRetryController::clearSchedule() {
    m_scheduledTask.reset();
    m_scheduledToken.reset();
    m_scheduledDueAt.reset();
}

const ProcessingRetryController::Entry* ProcessingRetryController::entry(const QString& assetId) const {
    const auto it = m_entries.constFind(assetId);
    return it == m_entries.cend() ? nullptr : &*it;
}

void ProcessingRetryController::scheduleDispatch(std::function<void()> onDue) {
    const auto due = earliestQueuedDueAt();
    if (!due) {
        cancelSchedule();
        return;
    }
    if (m_scheduledTask && m_scheduledDueAt == due) return;
    cancelSchedule();
    const QUuid token = QUuid::createUuid();
    m_scheduledToken = token;
    m_scheduledDueAt = due;
    const double delay = std::max(0.0, *due - now());
    m_scheduledTask = TaskHandle::start(
        [controller = QPointer(this), clock = m_clock, token, delay, onDue = std::move(onDue)](CancellationToken cancellation) {
            return runTimer(controller, clock, token, delay, onDue, std::move(cancellation));
        });
}

QCoro::Task<> ProcessingRetryController::runTimer(QPointer<ProcessingRetryController> controller,
                                                  std::shared_ptr<Clock> clock, QUuid token, double delay,
                                                  std::function<void()> onDue, CancellationToken cancellation) {
    try {
        co_await clock->sleep(std::chrono::duration_cast<Nanoseconds>(std::chrono::duration<double>(delay)), cancellation);
    } catch (const CancellationError&) {
        co_return; // only cancelSchedule cancels a timer, and it has cleared the schedule already
    }
    // A newer schedule owns the fields now; only the current timer may touch them.
    if (!controller || controller->m_scheduledToken != token) co_return;
    controller->clearSchedule();
    onDue();
}

} // namespace glimmerdeck::processing
