/*
 * Reads and writes one JSON record in the cache store, with a single-permit semaphore putting the
 * public operations in line. Each of them takes the permit first and keeps it in a local until the
 * coroutine ends, then works through read() and write(), which take no permit themselves.
 * Exceptions from the store end in those two helpers as error lines.
 */
#include "library/ScreenshotProcessingStatsService.h"

#include "core/GlimmerdeckError.h"
#include "library/SQLiteCacheService.h"
#include "logging/AppLogger.h"

#include <algorithm>

namespace glimmerdeck::library {

namespace {

using LoggingConfig::Category;
using LoggingConfig::LogLevel;

void logError(const QString& message) { AppLogger::log(LogLevel::error, message, Category::searchIndexing, true); }

} // namespace

void to_json(nlohmann::ordered_json& json, const ScreenshotProcessingStats& stats) {
    json["folderScreenshotsCount"] = stats.folderScreenshotsCount;
}

// at() throws when the key is missing, where a lookup with a default would accept the document as
// zero.
void from_json(const nlohmann::ordered_json& json, ScreenshotProcessingStats& stats) {
    json.at("folderScreenshotsCount").get_to(stats.folderScreenshotsCount);
}

ScreenshotProcessingStatsService::ScreenshotProcessingStatsService(SQLiteCacheService& cache) : m_cache(cache) {}

QCoro::Task<ScreenshotProcessingStats> ScreenshotProcessingStatsService::loadStats() {
    const AsyncSemaphore::Permit turn = co_await m_turn.acquire();
    co_return co_await read();
}

QCoro::Task<> ScreenshotProcessingStatsService::saveStats(ScreenshotProcessingStats stats) {
    const AsyncSemaphore::Permit turn = co_await m_turn.acquire();
    co_await write(stats);
}

QCoro::Task<> ScreenshotProcessingStatsService::decrementFolderScreenshotsCount() {
    const AsyncSemaphore::Permit turn = co_await m_turn.acquire();
    // Calls read() and not loadStats(), which would ask for the permit this coroutine already
    // holds and wait on itself.
    const qint64 count = (co_await read()).folderScreenshotsCount;
    if (count < 1) co_return;
    co_await write({count - 1});
    AppLogger::debug(QStringLiteral("Decremented Folder Screenshots count to %1").arg(count - 1), Category::searchIndexing);
}

// The floor is applied after the subtraction: a count of 3 lowered by 5 gives max(-2, 0) = 0, and
// lowered by 2 gives 1.
QCoro::Task<> ScreenshotProcessingStatsService::decrementFolderScreenshotsCount(qint64 amount) {
    const AsyncSemaphore::Permit turn = co_await m_turn.acquire();
    const qint64 count = (co_await read()).folderScreenshotsCount;
    const qint64 lowered = std::max<qint64>(count - amount, 0);
    co_await write({lowered});
    AppLogger::debug(QStringLiteral("Decremented Folder Screenshots count by %1 to %2").arg(amount).arg(lowered),
                     Category::searchIndexing);
}

QCoro::Task<ScreenshotProcessingStats> ScreenshotProcessingStatsService::read() {
    try {
        auto reading = m_cache.getCodableValue<ScreenshotProcessingStats>(cacheKey, tableName);
        // An absent row is no error: the empty optional becomes the zero record without a log
        // line.
        co_return (co_await std::move(reading)).value_or(ScreenshotProcessingStats{});
    } catch (const std::exception& error) {
        logError(QStringLiteral("Failed to load stats from cache: ") + describe(error));
    }
    co_return ScreenshotProcessingStats{};
}

// Swallows the store's exception after logging it, so callers get no sign of a failed save.
QCoro::Task<> ScreenshotProcessingStatsService::write(ScreenshotProcessingStats stats) {
    try {
        auto writing = m_cache.setCodableValue(stats, cacheKey, tableName);
        co_await std::move(writing);
    } catch (const std::exception& error) {
        logError(QStringLiteral("Failed to save stats to cache: ") + describe(error));
    }
}

} // namespace glimmerdeck::library
