/*
 * Converts the record to and from JSON through the function pair that nlohmann finds by
 * argument-dependent lookup. The id and the date pass through RecordJSON both ways, so the two
 * functions must change together.
 */
#include "library/EmbeddingMetadata.h"

#include "core/RecordJSON.h"

namespace glimmerdeck::library {

void to_json(nlohmann::ordered_json& json, const EmbeddingMetadata& metadata) {
    // ordered_json keeps insertion order, so the assignments below fix the key order of the
    // output.
    json = nlohmann::ordered_json::object();
    json["id"] = RecordJSON::encodeText(metadata.id);
    json["dimensions"] = metadata.dimensions;
    json["magnitude"] = metadata.magnitude;
    json["createdAt"] = RecordJSON::encodeDate(metadata.createdAt);
    json["documentLength"] = metadata.documentLength;
}

// A missing key or a wrong type throws midway, leaving the fields already read overwritten.
void from_json(const nlohmann::ordered_json& json, EmbeddingMetadata& metadata) {
    metadata.id = RecordJSON::decodeText(json.at("id"));
    metadata.dimensions = json.at("dimensions").get<qint64>();
    metadata.magnitude = json.at("magnitude").get<double>();
    metadata.createdAt = RecordJSON::decodeDate(json.at("createdAt"));
    metadata.documentLength = json.at("documentLength").get<qint64>();
}

} // namespace glimmerdeck::library
