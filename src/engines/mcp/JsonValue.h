#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace glimmerdeck::mcp {

// Raw bytes inside a JSON value, with the media type they carry when one is known (a tool may answer
// with an image).
struct BinaryData : std::vector<std::uint8_t> {
    using std::vector<std::uint8_t>::vector;
    std::optional<std::string> mimeType;
};

// The JSON value of the protocol layer. Kinds: null, Boolean, integer, double, string (UTF-8), binary
// data, array, object. An integer is stored signed, or unsigned when the parsed text held a number
// above the signed range; both are the one integer kind. Object members are kept sorted by the bytes
// of their keys, which is the order the encoder writes them in. Compare with jsonValuesEqual (the
// library's == takes 1 for 1.0) and write with encodeJson (dump() writes NaN as null).
using JsonValue = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, double,
                                       std::allocator, nlohmann::adl_serializer, BinaryData>;
using JsonObject = JsonValue::object_t;
using JsonArray = JsonValue::array_t;

enum class JsonKind { null, boolean, integer, number, string, binary, array, object };

// The kind of a value; `number` is the double kind alone.
JsonKind jsonKind(const JsonValue& value) noexcept;

// A binary value with its media type.
JsonValue makeBinaryValue(std::vector<std::uint8_t> bytes, std::optional<std::string> mimeType);

// Equality of enum, const and uniqueItems: same kind and equal content, arrays element by element,
// objects member by member. Integers compare by value whether stored signed or unsigned and never
// equal a double (1 and 1.0 differ); binary data is equal when its bytes and media type are.
bool jsonValuesEqual(const JsonValue& left, const JsonValue& right) noexcept;

} // namespace glimmerdeck::mcp
