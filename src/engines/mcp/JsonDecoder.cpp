#include "engines/mcp/JsonDecoder.h"

#include <string>

namespace glimmerdeck::mcp {

namespace {

// Counts brackets outside strings; malformed text is left to the parser.
bool nestsTooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maximumJsonNestingDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace

JsonValue decodeJson(std::string_view text) {
    if (nestsTooDeep(text)) throw JsonDecodingError("JSON text nests too deeply");
    try {
        return JsonValue::parse(text);
    } catch (const JsonValue::exception& error) {
        throw JsonDecodingError(error.what());
    }
}

} // namespace glimmerdeck::mcp
