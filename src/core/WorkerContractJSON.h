#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// What the app and the visual-description worker agree on for the request file and the reply line,
// beyond the records themselves: both programs include this header.
namespace glimmerdeck::WorkerContractJSON {

// The worker's one reply line starts with this text, then Base64 of the reply's JSON, then a line feed.
inline constexpr std::string_view kReplyPrefix = "GLIMMERDECK_VISUAL_DESCRIPTION_RESULT=";

// Standard output larger than this is never read as a reply, and the worker never writes a reply line
// larger than this: a runaway worker must not make the app hold unbounded output.
inline constexpr qsizetype kMaxOutputBytes = 1024 * 1024;

// A JSON integer that fits a signed 32-bit value; a fraction or a number out of range is refused
// (nlohmann would otherwise truncate it silently). Throws nlohmann::json::type_error / out_of_range.
qint32 readInt32(const nlohmann::ordered_json& object, const char* key);

// A JSON number read as a 32-bit float. Throws nlohmann::json::type_error / out_of_range.
float readFloat(const nlohmann::ordered_json& object, const char* key);

// A required string member. Throws nlohmann::json::type_error / out_of_range.
QString readText(const nlohmann::ordered_json& object, const char* key);

// An optional string member: an absent key and null are alike. Throws type_error for another type.
std::optional<QString> readOptionalText(const nlohmann::ordered_json& object, const char* key);

// A required array member, its elements read by their from_json in order. Throws nlohmann::json::exception.
template <typename Element> QList<Element> readArray(const nlohmann::ordered_json& object, const char* key) {
    const auto& value = object.at(key);
    if (!value.is_array()) {
        throw nlohmann::json::type_error::create(302, std::string(key) + " is not an array", &value);
    }
    QList<Element> elements;
    elements.reserve(qsizetype(value.size()));
    for (const auto& element : value) elements.push_back(element.template get<Element>());
    return elements;
}

// The float as the JSON number with the fewest digits that reads back to the same float (0.1f is
// written "0.1", not "0.10000000149011612"). Throws nlohmann::json::out_of_range when not finite.
nlohmann::ordered_json encodeFloat(float value);

} // namespace glimmerdeck::WorkerContractJSON
