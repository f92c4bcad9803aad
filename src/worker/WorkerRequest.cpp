/*
 * Fills a request from a JSON object key by key, mixing shared typed readers with direct access
 * for the boolean.
 */
#include "worker/WorkerRequest.h"

#include "descriptions/WorkerContractJSON.h"

namespace glimmerdeck::worker {

using namespace descriptions::WorkerContractJSON;

// Fields are assigned as they are read, so an exception midway leaves the request partly filled.
void from_json(const nlohmann::ordered_json& json, WorkerRequest& request) {
    request.modelPath = readText(json, "modelPath");
    request.projectorPath = readText(json, "projectorPath");
    request.systemPrompt = readText(json, "systemPrompt");
    request.maximumOutputTokens = readInt32(json, "maximumOutputTokens");
    request.modelInputMaxLongSide = readInt32(json, "modelInputMaxLongSide");
    request.generationTemperature = readFloat(json, "generationTemperature");
    request.enableThinking = json.at("enableThinking").get<bool>();
    const auto parent = json.find("parentProcessID");
    // A missing key and an explicit null both clear the value, so a reused request object keeps no
    // old process ID.
    if (parent != json.end() && !parent->is_null()) request.parentProcessID = readInt32(json, "parentProcessID");
    else request.parentProcessID.reset();
    request.items = readArray<WorkerRequest::Item>(json, "items");
}

} // namespace glimmerdeck::worker
