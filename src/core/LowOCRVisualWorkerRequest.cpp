/*
 * Converts the visual worker's request between its structs and ordered JSON, using overloads that
 * nlohmann::json finds by argument-dependent lookup. Writing starts from a fresh object, so
 * nothing already in the target survives. Reading fills the given struct field by field, so an
 * exception midway leaves the earlier fields overwritten.
 */
#include "core/LowOCRVisualWorkerRequest.h"

#include "core/RecordJSON.h"
#include "core/WorkerContractJSON.h"

namespace glimmerdeck {

using RecordJSON::encodeText;
using namespace WorkerContractJSON;

void to_json(nlohmann::ordered_json& json, const LowOCRVisualWorkerRequest::Item& item) {
    json = nlohmann::ordered_json::object();
    json["id"] = encodeText(item.id);
    json["jpegPath"] = encodeText(item.jpegPath);
    json["prompt"] = encodeText(item.prompt);
}

void to_json(nlohmann::ordered_json& json, const LowOCRVisualWorkerRequest& request) {
    json = nlohmann::ordered_json::object();
    json["modelPath"] = encodeText(request.modelPath);
    json["projectorPath"] = encodeText(request.projectorPath);
    json["systemPrompt"] = encodeText(request.systemPrompt);
    json["maximumOutputTokens"] = request.maximumOutputTokens;
    json["modelInputMaxLongSide"] = request.modelInputMaxLongSide;
    json["generationTemperature"] = encodeFloat(request.generationTemperature);
    json["enableThinking"] = request.enableThinking;
    if (request.parentProcessID) json["parentProcessID"] = *request.parentProcessID;
    // Created as an array so that a batch without items still writes a list. ordered_json keeps
    // its members in a vector, where adding another key can invalidate this reference, so finish
    // filling the array before adding one.
    auto& items = json["items"] = nlohmann::ordered_json::array();
    for (const auto& item : request.items) items.push_back(item);
}

void from_json(const nlohmann::ordered_json& json, LowOCRVisualWorkerRequest::Item& item) {
    item.id = readText(json, "id");
    item.jpegPath = readText(json, "jpegPath");
    item.prompt = readText(json, "prompt");
}

void from_json(const nlohmann::ordered_json& json, LowOCRVisualWorkerRequest& request) {
    request.modelPath = readText(json, "modelPath");
    request.projectorPath = readText(json, "projectorPath");
    request.systemPrompt = readText(json, "systemPrompt");
    request.maximumOutputTokens = readInt32(json, "maximumOutputTokens");
    request.modelInputMaxLongSide = readInt32(json, "modelInputMaxLongSide");
    request.generationTemperature = readFloat(json, "generationTemperature");
    // get<bool>() accepts only a JSON boolean; a number such as 1 throws.
    request.enableThinking = json.at("enableThinking").get<bool>();
    // Looked up with find() because at() would throw on a missing key. The reset below clears an
    // id left in a struct that is being reused.
    const auto parent = json.find("parentProcessID");
    if (parent != json.end() && !parent->is_null()) request.parentProcessID = readInt32(json, "parentProcessID");
    else request.parentProcessID.reset();
    request.items = readArray<LowOCRVisualWorkerRequest::Item>(json, "items");
}

} // namespace glimmerdeck
