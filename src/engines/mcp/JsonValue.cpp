/*
 * Classifies JSON values into the protocol's kinds, builds binary values and compares values
 * strictly. Comparison first requires equal kinds from jsonKind, then compares content, calling
 * itself for array elements and object members.
 */
#include "engines/mcp/JsonValue.h"

#include <utility>

namespace glimmerdeck::mcp {

JsonKind jsonKind(const JsonValue& value) noexcept {
    switch (value.type()) {
    case JsonValue::value_t::boolean: return JsonKind::boolean;
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_unsigned: return JsonKind::integer;
    case JsonValue::value_t::number_float: return JsonKind::number;
    case JsonValue::value_t::string: return JsonKind::string;
    case JsonValue::value_t::binary: return JsonKind::binary;
    case JsonValue::value_t::array: return JsonKind::array;
    case JsonValue::value_t::object: return JsonKind::object;
    case JsonValue::value_t::null:
    case JsonValue::value_t::discarded: break;
    }
    // Reached for null and for the library's discarded marker, which thus counts as null.
    return JsonKind::null;
}

JsonValue makeBinaryValue(std::vector<std::uint8_t> bytes, std::optional<std::string> mimeType) {
    // BinaryData does not inherit a constructor from a plain vector, so the bytes are copied by
    // range. The media type is then set on the stored payload.
    JsonValue value = JsonValue::binary(BinaryData(bytes.begin(), bytes.end()));
    value.get_binary().mimeType = std::move(mimeType);
    return value;
}

namespace {

// Both arguments must be of integer kind. With mixed storage a plain cast would make -1 equal
// 18446744073709551615; std::cmp_equal compares the mathematical values, so those differ while a
// signed 5 equals an unsigned 5.
bool integersEqual(const JsonValue& left, const JsonValue& right) noexcept {
    const bool leftUnsigned = left.is_number_unsigned();
    const bool rightUnsigned = right.is_number_unsigned();
    if (leftUnsigned && rightUnsigned) return left.get<std::uint64_t>() == right.get<std::uint64_t>();
    if (!leftUnsigned && !rightUnsigned) return left.get<std::int64_t>() == right.get<std::int64_t>();
    const auto unsignedValue = (leftUnsigned ? left : right).get<std::uint64_t>();
    const auto signedValue = (leftUnsigned ? right : left).get<std::int64_t>();
    return std::cmp_equal(signedValue, unsignedValue);
}

} // namespace

bool jsonValuesEqual(const JsonValue& left, const JsonValue& right) noexcept {
    const JsonKind kind = jsonKind(left);
    if (kind != jsonKind(right)) return false;
    switch (kind) {
    case JsonKind::null: return true;
    case JsonKind::boolean: return left.get<bool>() == right.get<bool>();
    case JsonKind::integer: return integersEqual(left, right);
    // Ordinary double comparison: NaN equals nothing, itself included, and 0.0 equals -0.0.
    case JsonKind::number: return left.get<double>() == right.get<double>();
    case JsonKind::string: return left.get_ref<const std::string&>() == right.get_ref<const std::string&>();
    case JsonKind::binary: {
        const BinaryData& a = left.get_binary();
        const BinaryData& b = right.get_binary();
        // The vector comparison covers only the bytes, hence the separate test of mimeType. Two
        // absent types are equal; an absent and a present one differ.
        return static_cast<const std::vector<std::uint8_t>&>(a) == static_cast<const std::vector<std::uint8_t>&>(b)
               && a.mimeType == b.mimeType;
    }
    case JsonKind::array: {
        const auto& a = left.get_ref<const JsonArray&>();
        const auto& b = right.get_ref<const JsonArray&>();
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!jsonValuesEqual(a[i], b[i])) return false;
        }
        return true;
    }
    case JsonKind::object: {
        const auto& a = left.get_ref<const JsonObject&>();
        const auto& b = right.get_ref<const JsonObject&>();
        // Keys are unique, so with equal sizes, finding each left key on the right proves the key
        // sets match; no reverse pass is needed.
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a) {
            const auto other = b.find(key);
            if (other == b.end() || !jsonValuesEqual(value, other->second)) return false;
        }
        return true;
    }
    }
    return false;
}

} // namespace glimmerdeck::mcp
