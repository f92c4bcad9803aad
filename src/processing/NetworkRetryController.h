#pragma once

#include "library/ScreenshotSource.h"
#include "core/TaskHandle.h"
#include "processing/ScreenshotAssetSet.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace glimmerdeck::processing {

// Screenshots that could not be processed for lack of network are parked here until the next attempt.
// Each parking is counted for good, so a screenshot that keeps failing is refused once it has been
// parked more often than the owner's limit; the back-off before the next automatic attempt grows with
// the most-parked screenshot. The automatic-retry task itself is the owner's: it is only kept here.
// Confined to the main thread.
class NetworkRetryController {
public:
    struct TakenAssets {
        ScreenshotAssetSet assets;
        QStringList overLimit;
    };

    static constexpr double initialRetryDelay = 2;
    static constexpr double maximumRetryDelay = 30;

    // Counts one parking per given screenshot (a screenshot given twice counts twice but is parked once)
    // and returns the ids of those now counted more than `maxRetries` times, which are not parked.
    QStringList enqueue(const std::vector<library::ScreenshotSource>& screenshots, std::int64_t maxRetries);
    // Parks these screenshots again, after those already parked, without counting: they were taken
    // for a retry that did not get to them.
    void requeue(const ScreenshotAssetSet& screenshots);
    // Unparks everything: the screenshots to retry now, and the ids counted more than `maxRetries` times.
    TakenAssets takePending(std::int64_t maxRetries);
    // 2 s × 1.5^(n − 1), at most 30 s, n being the highest count among the parked screenshots (1 when
    // none is parked).
    double retryDelay() const;
    // Unparks these ids without retrying them (deleted screenshots); their counts stay.
    void removeAssets(const QSet<QString>& assetIds);
    // Unparks these ids and drops their counts: the screenshots are gone from the library.
    void forgetAssets(const QSet<QString>& assetIds);
    // The same for every id that starts with `prefix` (a whole source switched off).
    void forgetAssetsWithIdPrefix(const QString& prefix);
    // Forgets every parked screenshot and every count (a data reset); the scheduled task stays the owner's.
    void reset();
    // A screenshot that got through starts again from no failure.
    void forgetRetryCount(const QString& assetId) { m_retryCounts.remove(assetId); }

    // In the order first parked.
    const ScreenshotAssetSet& pendingAssets() const { return m_pendingAssets; }
    qsizetype pendingCount() const { return static_cast<qsizetype>(m_pendingAssets.size()); }
    std::int64_t retryCount(const QString& assetId) const { return m_retryCounts.value(assetId, 0); }

    const std::shared_ptr<TaskHandle>& scheduledTask() const { return m_scheduledTask; }
    void setScheduledTask(std::shared_ptr<TaskHandle> task) { m_scheduledTask = std::move(task); }

private:
    ScreenshotAssetSet m_pendingAssets;
    QHash<QString, std::int64_t> m_retryCounts;
    std::shared_ptr<TaskHandle> m_scheduledTask;
};

} // namespace glimmerdeck::processing
