/*
 * Writes, reads and deletes the checkpoint under one fixed key and table, so the three calls
 * address the same row. The two JSON functions at the end define that row's form, and reading is
 * stricter than parsing: an id must survive a round trip.
 */
#include "processing/ActiveProcessingCheckpoint.h"

#include "core/RecordJSON.h"
#include "library/SQLiteCacheService.h"

namespace glimmerdeck::processing {

// Nothing is stored here; the caller passes the result to store.
ActiveProcessingCheckpoint ActiveProcessingCheckpoint::begin(const QDateTime& now) {
    return {currentVersion, QUuid::createUuid(), now};
}

QCoro::Task<> ActiveProcessingCheckpoint::store(library::SQLiteCacheService& cache, ActiveProcessingCheckpoint checkpoint) {
    return cache.setCodableValue(std::move(checkpoint), storageKey, storageTable);
}

QCoro::Task<std::optional<ActiveProcessingCheckpoint>> ActiveProcessingCheckpoint::load(library::SQLiteCacheService& cache) {
    return cache.getCodableValue<ActiveProcessingCheckpoint>(storageKey, storageTable);
}

QCoro::Task<> ActiveProcessingCheckpoint::remove(library::SQLiteCacheService& cache) {
    return cache.deleteValue(storageKey, storageTable);
}

void to_json(nlohmann::ordered_json& json, const ActiveProcessingCheckpoint& checkpoint) {
    json = nlohmann::ordered_json::object();
    json["version"] = checkpoint.version;
    json["runID"] = RecordJSON::encodeText(checkpoint.runID.toString(QUuid::WithoutBraces).toUpper());
    json["startedAt"] = RecordJSON::encodeDate(checkpoint.startedAt);
}

// The version is read but not judged: a row with version 2 still decodes, and isResumable then
// answers false.
void from_json(const nlohmann::ordered_json& json, ActiveProcessingCheckpoint& checkpoint) {
    checkpoint.version = json.at("version").get<std::int64_t>();
    const auto& runID = json.at("runID");
    const QString text = RecordJSON::decodeText(runID);
    // QUuid also accepts text in braces, but that fails the comparison below, which reads the id
    // back without them.
    checkpoint.runID = QUuid::fromString(text);
    // fromString gives the nil UUID for text it cannot read; reading back the same text tells them apart.
    if (checkpoint.runID.toString(QUuid::WithoutBraces).compare(text, Qt::CaseInsensitive) != 0)
        throw nlohmann::json::type_error::create(302, "runID is not a UUID", &runID);
    checkpoint.startedAt = RecordJSON::decodeDate(json.at("startedAt"));
}

} // namespace glimmerdeck::processing
