/*
 * Builds the JSON schema values that describe tool arguments. Each builder fills one typed schema
 * struct and passes it to JsonSchema::make, with description and default attached through a shared
 * helper; the list builder takes its items from the identifier builder, which in turn is a bounded
 * text.
 */
#include "assistant/ToolInputSchemas.h"

namespace glimmerdeck::assistant::ToolInputSchemas {

namespace {

using mcp::JsonSchema;

JsonSchema::Annotations described(const char* description, std::optional<mcp::JsonValue> defaultValue = std::nullopt) {
    JsonSchema::Annotations annotations;
    if (description) annotations.description = description;
    annotations.defaultValue = std::move(defaultValue);
    return annotations;
}

} // namespace

mcp::JsonSchemaPointer object(mcp::JsonSchemaProperties properties, std::vector<std::string> required) {
    JsonSchema::Object schema;
    schema.properties = std::move(properties);
    schema.required = std::move(required);
    // Closes the object, so a misspelt argument name fails validation instead of passing
    // unnoticed.
    schema.additionalProperties = false;
    return JsonSchema::make(std::move(schema));
}

mcp::JsonSchemaPointer text(std::int64_t maxLength, const char* description) {
    JsonSchema::String schema;
    // An empty string does not satisfy the schema, so an argument that may be absent is left out
    // of `required` rather than sent empty.
    schema.minLength = 1;
    schema.maxLength = maxLength;
    return JsonSchema::make(std::move(schema), described(description));
}

mcp::JsonSchemaPointer identifier(const char* description) { return text(4096, description); }

mcp::JsonSchemaPointer integer(std::int64_t minimum, std::int64_t maximum, std::int64_t defaultValue,
                               const char* description) {
    JsonSchema::Integer schema;
    schema.minimum = minimum;
    schema.maximum = maximum;
    // The default is passed on as given, so the caller keeps it between `minimum` and `maximum`.
    return JsonSchema::make(std::move(schema), described(description, mcp::JsonValue(defaultValue)));
}

// The only default on offer is false. With `withDefault` off the schema states none, which leaves
// an omitted flag distinguishable from one set to false.
mcp::JsonSchemaPointer flag(const char* description, bool withDefault) {
    return JsonSchema::make(JsonSchema::Boolean{},
                            described(description, withDefault ? std::optional(mcp::JsonValue(false)) : std::nullopt));
}

mcp::JsonSchemaPointer choice(std::vector<mcp::JsonValue> values, std::optional<mcp::JsonValue> defaultValue,
                              const char* description) {
    // The schema's type is string, so `values` and the default need to be JSON strings; a number
    // could not satisfy both the type and the enumeration.
    JsonSchema::String schema;
    schema.enumValues = std::move(values);
    return JsonSchema::make(std::move(schema), described(description, std::move(defaultValue)));
}

mcp::JsonSchemaPointer identifiers(std::optional<std::int64_t> minItems, std::int64_t maxItems, bool uniqueItems,
                                   const char* description) {
    JsonSchema::Array schema;
    schema.items = identifier();
    schema.minItems = minItems;
    schema.maxItems = maxItems;
    // Set only when asked for; otherwise the field keeps its initial state.
    if (uniqueItems) schema.uniqueItems = true;
    return JsonSchema::make(std::move(schema), described(description));
}

} // namespace glimmerdeck::assistant::ToolInputSchemas
