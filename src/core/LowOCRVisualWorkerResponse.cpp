/*
 * Converts the worker's reply between its structs and ordered JSON, each result passing through
 * its own pair of overloads. A present text is written even when it is empty; only an absent one
 * loses its key.
 */
#include "core/LowOCRVisualWorkerResponse.h"

#include "core/RecordJSON.h"
#include "core/WorkerContractJSON.h"

namespace glimmerdeck {

using RecordJSON::encodeText;
using namespace WorkerContractJSON;

void to_json(nlohmann::ordered_json& json, const LowOCRVisualWorkerResponse::Result& result) {
    json = nlohmann::ordered_json::object();
    json["id"] = encodeText(result.id);
    if (result.rawDescription) json["rawDescription"] = encodeText(*result.rawDescription);
    if (result.error) json["error"] = encodeText(*result.error);
}

void to_json(nlohmann::ordered_json& json, const LowOCRVisualWorkerResponse& response) {
    json = nlohmann::ordered_json::object();
    // Made an array before the loop, so a reply without results still carries the key that reading
    // requires.
    auto& results = json["results"] = nlohmann::ordered_json::array();
    for (const auto& result : response.results) results.push_back(result);
    if (response.fatalError) json["fatalError"] = encodeText(*response.fatalError);
}

void from_json(const nlohmann::ordered_json& json, LowOCRVisualWorkerResponse::Result& result) {
    result.id = readText(json, "id");
    result.rawDescription = readOptionalText(json, "rawDescription");
    result.error = readOptionalText(json, "error");
}

void from_json(const nlohmann::ordered_json& json, LowOCRVisualWorkerResponse& response) {
    response.results = readArray<LowOCRVisualWorkerResponse::Result>(json, "results");
    // Assigned whether or not the key exists, so a reused response does not keep an earlier
    // failure.
    response.fatalError = readOptionalText(json, "fatalError");
}

} // namespace glimmerdeck
