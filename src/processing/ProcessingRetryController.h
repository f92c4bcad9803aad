#pragma once

#include "core/Clock.h"
#include "library/ScreenshotSource.h"
#include "core/TaskHandle.h"
#include "processing/ScreenshotAssetSet.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace glimmerdeck::processing {

// Screenshots whose processing failed in a way worth retrying wait here for their turn on a fixed
// delay ladder; their failures are counted and the ladder's end gives them up. The controller only
// keeps the schedule: its owner feeds it, takes the due screenshots and decides when they run.
//
// Confined to the main thread, like everything it starts. It is a QObject only so that its timer task
// can hold it through a QPointer: a controller destroyed while a timer sleeps is simply gone when the
// timer wakes. Due times are on the clock's uptime, in seconds; the timer sleeps on its continuous time.
class ProcessingRetryController final : public QObject {
public:
    struct Entry {
        library::ScreenshotSource asset; // the latest value reported for the id
        std::int64_t attempt = 0;        // 1 for the first retry
        double dueAt = 0;
        bool isInFlight = false; // handed out, its retry running
        std::uint64_t sequence = 0;
    };
    struct RecordedFailures {
        QSet<QString> scheduled;
        QSet<QString> exhausted;
    };

    static inline const std::vector<double> productionRetryDelays{2, 10, 30};

    // `retryDelays` must be non-empty, each delay at least 0.
    ProcessingRetryController(std::vector<double> retryDelays, std::shared_ptr<Clock> clock);

    // Counts one failure per screenshot (an id repeated in the list counts once) and schedules its next
    // rung, or exhausts it past the last one. A screenshot that is already waiting keeps its due time and
    // count and only takes the new value; an exhausted one stays exhausted.
    RecordedFailures recordFailures(const std::vector<library::ScreenshotSource>& screenshots);
    // The waiting screenshots that are due now, earliest due first (ties in creation order), marked in flight.
    ScreenshotAssetSet takeDueAssets();
    std::optional<double> earliestQueuedDueAt() const;
    qsizetype queuedCount() const;
    QSet<QString> inFlightAssetIDs() const;
    // In-flight entries of these ids wait again with their old due time, so they are due at once.
    void releaseInFlight(const QSet<QString>& assetIds);
    // The entry, attempt count and exhaustion of `oldAssetId` move to the new screenshot's id.
    void migrateAsset(const QString& oldAssetId, const library::ScreenshotSource& newAsset);
    // Forgets entries, counts and exhaustion of these ids; a pending timer stays.
    void removeAssets(const QSet<QString>& assetIds);
    void reset();
    void cancelSchedule();
    // Makes sure one timer waits for the earliest due time and then calls `onDue` on the main thread.
    // A timer that already waits for that time is kept; with nothing waiting, the timer is cancelled.
    void scheduleDispatch(std::function<void()> onDue);

    const Entry* entry(const QString& assetId) const;
    const QHash<QString, Entry>& entries() const { return m_entries; }
    std::int64_t attemptCount(const QString& assetId) const { return m_attemptCounts.value(assetId, 0); }
    const QSet<QString>& exhaustedAssetIDs() const { return m_exhaustedAssetIDs; }
    std::optional<double> scheduledDueAt() const { return m_scheduledDueAt; }

private:
    double now() const;
    static QCoro::Task<> runTimer(QPointer<ProcessingRetryController> controller, std::shared_ptr<Clock> clock,
                                  QUuid token, double delay, std::function<void()> onDue, CancellationToken cancellation);
    void clearSchedule();

    std::vector<double> m_retryDelays;
    std::shared_ptr<Clock> m_clock;
    QHash<QString, Entry> m_entries;
    QHash<QString, std::int64_t> m_attemptCounts;
    std::uint64_t m_nextSequence = 0;
    std::optional<QUuid> m_scheduledToken;
    std::optional<double> m_scheduledDueAt;
    QSet<QString> m_exhaustedAssetIDs;
    std::shared_ptr<TaskHandle> m_scheduledTask;
};

} // namespace glimmerdeck::processing
