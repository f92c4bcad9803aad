#pragma once

#include "engines/mcp/JsonValue.h"

#include <stdexcept>
#include <string>

namespace glimmerdeck::mcp {

// A value the encoder refuses to write: JSON has no form for it.
class JsonEncodingError : public std::runtime_error {
public:
    enum class Reason { nonFiniteNumber, invalidUtf8 };

    explicit JsonEncodingError(Reason reason);
    Reason reason() const noexcept { return m_reason; }

private:
    Reason m_reason;
};

// The one JSON writer of the protocol layer: compact (no white space), object keys sorted by their
// bytes, "/" written unescaped, other characters raw except '"', '\\' and the controls below U+0020.
// A double is written in shortest round-trip form and keeps a fraction part when integral ("1.0"),
// so it reads back as a double. Binary data is written as a data URL string
// ("data:<media type or application/octet-stream>;base64,<bytes>").
// Throws JsonEncodingError for a NaN or infinite double and for a string or key that is not valid
// UTF-8; nothing is written partly.
std::string encodeJson(const JsonValue& value);

} // namespace glimmerdeck::mcp
