#pragma once

#include "assistant/MCPToolSchemaValidationError.h"
#include "engines/mcp/JsonSchema.h"
#include "engines/mcp/JsonValue.h"

#include <optional>
#include <string>
#include <vector>

namespace glimmerdeck::assistant {

// Checks a JSON value against the JSON Schema subset of the assistant tools and throws the first
// violation as MCPToolSchemaValidationError; never changes the value and never fills in defaults.
// Problems of the schema itself (an uncompilable pattern, a format, a "$ref", an enum or const value
// that cannot be encoded) are violations too. Pure: any thread, any number of calls at once.
class MCPToolSchemaValidator {
public:
    // `path` names `value` in the reports ("$" for the arguments of a call).
    static void validate(const mcp::JsonValue& value, const mcp::JsonSchema& schema, const std::string& path);

    // const first ("does not match the required value"), then enum ("is not one of the allowed
    // values"); a const or enum value that does not survive encoding and decoding: "contains an
    // invalid schema value".
    static void checkAllowedValues(const mcp::JsonValue& value, const std::optional<std::vector<mcp::JsonValue>>& enumValues,
                                   const std::optional<mcp::JsonValue>& constValue, const std::string& path);
};

} // namespace glimmerdeck::assistant
