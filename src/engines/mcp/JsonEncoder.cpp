#include "engines/mcp/JsonEncoder.h"

#include "engines/mcp/Base64.h"

#include <charconv>
#include <cmath>
#include <span>
#include <string_view>

namespace glimmerdeck::mcp {

JsonEncodingError::JsonEncodingError(Reason reason)
    : std::runtime_error(reason == Reason::nonFiniteNumber ? "JSON cannot hold a number that is not finite"
                                                           : "JSON text must be valid UTF-8"),
      m_reason(reason) {}

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence starting at `at` (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t offset) -> unsigned char {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0;
    };
    const unsigned char lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) return isContinuation(byte(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char second = byte(1);
        const bool secondOk = lead == 0xE0   ? (second >= 0xA0 && second <= 0xBF)
                              : lead == 0xED ? (second >= 0x80 && second <= 0x9F)
                                             : isContinuation(second);
        return secondOk && isContinuation(byte(2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char second = byte(1);
        const bool secondOk = lead == 0xF0   ? (second >= 0x90 && second <= 0xBF)
                              : lead == 0xF4 ? (second >= 0x80 && second <= 0x8F)
                                             : isContinuation(second);
        return secondOk && isContinuation(byte(2)) && isContinuation(byte(3)) ? 4 : 0;
    }
    return 0;
}

void writeString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            const std::size_t length = sequenceLength(text, i);
            if (length == 0) throw JsonEncodingError(JsonEncodingError::Reason::invalidUtf8);
            i += length;
            continue;
        }
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            ++i;
            continue;
        }
        out.append(text.substr(runStart, i - runStart));
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
        runStart = ++i;
    }
    out.append(text.substr(runStart));
    out += '"';
}

void writeDouble(std::string& out, double number) {
    if (!std::isfinite(number)) throw JsonEncodingError(JsonEncodingError::Reason::nonFiniteNumber);
    char buffer[32];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), number);
    const std::string_view written(buffer, static_cast<std::size_t>(result.ptr - buffer));
    out += written;
    if (written.find_first_of(".e") == std::string_view::npos) out += ".0";
}

template <typename Integer>
void writeInteger(std::string& out, Integer number) {
    char buffer[24];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), number);
    out.append(buffer, result.ptr);
}

void writeBinary(std::string& out, const BinaryData& data) {
    std::string url = "data:";
    url += data.mimeType.value_or("application/octet-stream");
    url += ";base64,";
    url += encodeBase64(std::span<const std::uint8_t>(data.data(), data.size()));
    writeString(out, url);
}

void write(std::string& out, const JsonValue& value) {
    switch (value.type()) {
    case JsonValue::value_t::null:
    case JsonValue::value_t::discarded: out += "null"; return;
    case JsonValue::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case JsonValue::value_t::number_integer: writeInteger(out, value.get<std::int64_t>()); return;
    case JsonValue::value_t::number_unsigned: writeInteger(out, value.get<std::uint64_t>()); return;
    case JsonValue::value_t::number_float: writeDouble(out, value.get<double>()); return;
    case JsonValue::value_t::string: writeString(out, value.get_ref<const std::string&>()); return;
    case JsonValue::value_t::binary: writeBinary(out, value.get_binary()); return;
    case JsonValue::value_t::array: {
        out += '[';
        bool first = true;
        for (const JsonValue& element : value.get_ref<const JsonArray&>()) {
            if (!first) out += ',';
            first = false;
            write(out, element);
        }
        out += ']';
        return;
    }
    case JsonValue::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const JsonObject&>()) {
            if (!first) out += ',';
            first = false;
            writeString(out, key);
            out += ':';
            write(out, member);
        }
        out += '}';
        return;
    }
    }
}

} // namespace

std::string encodeJson(const JsonValue& value) {
    std::string out;
    write(out, value);
    return out;
}

} // namespace glimmerdeck::mcp
