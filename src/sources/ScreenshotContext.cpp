/*
 * Converts a context to JSON and back through the two functions nlohmann finds by
 * argument-dependent lookup. Both sides spell the keys separately, so a key renamed on one side
 * alone would no longer be read back.
 */
#include "sources/ScreenshotContext.h"

#include "core/RecordJSON.h"

namespace glimmerdeck::sources {

namespace {

using RecordJSON::decodeText;
using RecordJSON::encodeText;

// Written and compared through this one constant; changing it would make stored contexts that
// carry the old text fail to decode.
const char* const kMatchedFolderEvent = "matchedFolderEvent";

void putText(nlohmann::ordered_json& json, const char* key, const std::optional<QString>& text) {
    if (text) json[key] = encodeText(*text);
}

// A missing key and a null both read as absent.
std::optional<QString> optionalText(const nlohmann::ordered_json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    return decodeText(*it);
}

} // namespace

void to_json(nlohmann::ordered_json& json, const ScreenshotContext& context) {
    // Starts afresh; the assignments below set the key order, since ordered_json keeps insertion
    // order.
    json = nlohmann::ordered_json::object();
    json["timestamp"] = RecordJSON::encodeDate(context.timestamp);
    putText(json, "appName", context.appName);
    putText(json, "bundleIdentifier", context.bundleIdentifier);
    putText(json, "url", context.url);
    putText(json, "windowTitle", context.windowTitle);
    if (context.captureSource) json["captureSource"] = kMatchedFolderEvent;
}

void from_json(const nlohmann::ordered_json& json, ScreenshotContext& context) {
    // Unlike the optional fields, a missing timestamp throws, because at() demands the key.
    context.timestamp = RecordJSON::decodeDate(json.at("timestamp"));
    context.appName = optionalText(json, "appName");
    context.bundleIdentifier = optionalText(json, "bundleIdentifier");
    context.url = optionalText(json, "url");
    context.windowTitle = optionalText(json, "windowTitle");
    const auto source = optionalText(json, "captureSource");
    // An absent source passes and yields a context that does not count; an unknown text throws.
    if (source && *source != QLatin1String(kMatchedFolderEvent)) {
        throw RecordDecodingError(
            QStringLiteral("Cannot initialize ScreenshotContextCaptureSource from an unknown value."));
    }
    context.captureSource = source ? std::optional(ScreenshotContextCaptureSource::matchedFolderEvent) : std::nullopt;
}

} // namespace glimmerdeck::sources
