#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace glimmerdeck::sources {

// How a stored context was obtained. Stored as its raw text; any other text fails to decode.
enum class ScreenshotContextCaptureSource {
    matchedFolderEvent, // matched to the window capture a folder event took
};

// What was in front when a screenshot arrived, as stored in context_cache: one JSON object with the
// keys in field order, absent fields left out, "timestamp" in seconds since 2001-01-01 UTC.
// Decoding needs "timestamp" and nothing else. Only a context with a capture source counts.
struct ScreenshotContext {
    QDateTime timestamp; // the window capture's time, not the screenshot's
    std::optional<QString> appName;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> url;
    std::optional<QString> windowTitle;
    std::optional<ScreenshotContextCaptureSource> captureSource;

    bool counts() const { return captureSource.has_value(); }
    bool operator==(const ScreenshotContext&) const = default;
};

void to_json(nlohmann::ordered_json& json, const ScreenshotContext& context);
// Throws RecordDecodingError for an unknown capture source.
void from_json(const nlohmann::ordered_json& json, ScreenshotContext& context);

} // namespace glimmerdeck::sources
