#pragma once

#include "core/AsyncSemaphore.h"

#include <QString>

#include <QCoroTask>

#include <nlohmann/json.hpp>

namespace glimmerdeck::library {

class SQLiteCacheService;

// The processing counters kept across launches. Stored as {"folderScreenshotsCount": n}; a document
// without that key does not decode.
struct ScreenshotProcessingStats {
    qint64 folderScreenshotsCount = 0;
    friend bool operator==(const ScreenshotProcessingStats&, const ScreenshotProcessingStats&) = default;
};
void to_json(nlohmann::ordered_json& json, const ScreenshotProcessingStats& stats);
void from_json(const nlohmann::ordered_json& json, ScreenshotProcessingStats& stats);

// The one keeper of the processing counters: a JSON row ("stats" in processing_stats_cache) of the
// cache store. Operations run one at a time, in the order they were called, from any thread; a
// decrement reads and writes as one step, so decrements started together each lower the counter.
// Never fails towards the caller: a record that cannot be read counts as zero (error line), a write
// that fails leaves the row as it was (error line). Log lines go to searchIndexing.
class ScreenshotProcessingStatsService {
public:
    static inline const QString tableName = QStringLiteral("processing_stats_cache");
    static inline const QString cacheKey = QStringLiteral("stats");

    // The store outlives the service.
    explicit ScreenshotProcessingStatsService(SQLiteCacheService& cache);

    // The stored record; the zero record when there is none or it cannot be read.
    QCoro::Task<ScreenshotProcessingStats> loadStats();
    // Inserts or replaces the row, both of its times set to now.
    QCoro::Task<> saveStats(ScreenshotProcessingStats stats);
    // Lowers the counter by one; below 1 nothing is written or logged.
    QCoro::Task<> decrementFolderScreenshotsCount();
    // Lowers the counter by `amount`, not below 0, and always writes the result.
    QCoro::Task<> decrementFolderScreenshotsCount(qint64 amount);

private:
    // The steps of the operations, run while the caller holds the turn.
    QCoro::Task<ScreenshotProcessingStats> read();
    QCoro::Task<> write(ScreenshotProcessingStats stats);

    SQLiteCacheService& m_cache;
    AsyncSemaphore m_turn{1};
};

} // namespace glimmerdeck::library
