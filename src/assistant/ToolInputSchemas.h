#pragma once

#include "engines/mcp/JsonSchema.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Builders of the schema values the tools' argument schemas are made of; a null description leaves
// "description" out.
namespace glimmerdeck::assistant::ToolInputSchemas {

// An object that allows no members but `properties` and requires `required`.
mcp::JsonSchemaPointer object(mcp::JsonSchemaProperties properties, std::vector<std::string> required = {});
// A text of 1 to `maxLength` characters.
mcp::JsonSchemaPointer text(std::int64_t maxLength, const char* description);
// An asset id: a text of 1 to 4096 characters.
mcp::JsonSchemaPointer identifier(const char* description = nullptr);
mcp::JsonSchemaPointer integer(std::int64_t minimum, std::int64_t maximum, std::int64_t defaultValue,
                               const char* description);
// A Boolean, by default false unless `withDefault` is off.
mcp::JsonSchemaPointer flag(const char* description, bool withDefault = true);
// One of `values`.
mcp::JsonSchemaPointer choice(std::vector<mcp::JsonValue> values, std::optional<mcp::JsonValue> defaultValue,
                              const char* description);
// A list of asset ids.
mcp::JsonSchemaPointer identifiers(std::optional<std::int64_t> minItems, std::int64_t maxItems, bool uniqueItems,
                                   const char* description);

} // namespace glimmerdeck::assistant::ToolInputSchemas
