#pragma once

#include "engines/mcp/JsonValue.h"

#include <stdexcept>
#include <string_view>

namespace glimmerdeck::mcp {

// Text that is no JSON document the protocol layer accepts.
class JsonDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Arrays and objects nested deeper than this are refused, so that no recursive walk over a value
// (encoding, validation, redaction) can exhaust the stack on hostile input.
inline constexpr int maximumJsonNestingDepth = 512;

// Reads one JSON document (RFC 8259, UTF-8, surrounding white space allowed). Integers become the
// integer kind (unsigned only above the signed range), numbers with a fraction or exponent doubles;
// an integer too large for 64 bits becomes a double. Duplicate keys keep the last value.
// Throws JsonDecodingError for invalid JSON, invalid UTF-8, trailing content or nesting deeper than
// maximumJsonNestingDepth.
JsonValue decodeJson(std::string_view text);

} // namespace glimmerdeck::mcp
