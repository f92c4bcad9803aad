#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace glimmerdeck::library {
class SQLiteCacheService;
}

namespace glimmerdeck::processing {

// Marks a processing session under way: stored while processing has work and removed once it has
// drained, so one found at launch means the previous run stopped mid-session. Stored as one JSON row
// of the cache store: {"version":1,"runID":"<upper-case UUID>","startedAt":<seconds since 2001>}.
struct ActiveProcessingCheckpoint {
    static constexpr std::int64_t currentVersion = 1;
    static inline const QString storageKey = QStringLiteral("active-processing-checkpoint");
    static inline const QString storageTable = QStringLiteral("processing_stats_cache");

    std::int64_t version = currentVersion;
    QUuid runID;
    QDateTime startedAt;

    // The current version, a new random run id, started at `now`.
    static ActiveProcessingCheckpoint begin(const QDateTime& now);

    // Only the current version is resumed; a stored checkpoint of another version is to be deleted.
    bool isResumable() const { return version == currentVersion; }

    // The stored row, through the cache store's JSON records; each throws what the store throws (a text
    // that does not decode is a decoding error, never a checkpoint).
    static QCoro::Task<> store(library::SQLiteCacheService& cache, ActiveProcessingCheckpoint checkpoint);
    static QCoro::Task<std::optional<ActiveProcessingCheckpoint>> load(library::SQLiteCacheService& cache);
    static QCoro::Task<> remove(library::SQLiteCacheService& cache);

    friend bool operator==(const ActiveProcessingCheckpoint&, const ActiveProcessingCheckpoint&) = default;
};

void to_json(nlohmann::ordered_json& json, const ActiveProcessingCheckpoint& checkpoint);
// Any key order; unknown keys are ignored; a missing key or a malformed value throws nlohmann's errors.
void from_json(const nlohmann::ordered_json& json, ActiveProcessingCheckpoint& checkpoint);

} // namespace glimmerdeck::processing
