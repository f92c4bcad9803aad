#pragma once

#include "assistant/MCPToolArguments.h"
#include "engines/mcp/JsonSchema.h"
#include "engines/mcp/JsonValue.h"
#include "engines/mcp/ToolAnnotations.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>

namespace glimmerdeck::assistant {

// One assistant tool: what "tools/list" describes and what "tools/call" runs. Immutable once built;
// copied freely between the registry and the calls. The title lives in the annotations only.
struct MCPTool {
    // Runs the tool on the arguments exactly as the call sent them (after the schema check) and
    // answers the JSON value of its result record; throws the handler's or the encoder's error.
    // Callable from any thread, many calls at once.
    using Implementation = std::function<QCoro::Task<mcp::JsonValue>(MCPToolArguments)>;
    // The structured content of a successful result, from the (redacted) value the implementation
    // answered, handed over once its text is written; throws MCPToolOutputError.
    using StructuredContentBuilder = std::function<std::optional<mcp::JsonValue>(mcp::JsonValue)>;

    std::string name; // unique in the server, exact and case-sensitive
    std::string description;
    mcp::JsonSchemaPointer inputSchema;
    mcp::JsonSchemaPointer outputSchema; // null when the tool declares none
    mcp::ToolAnnotations annotations;
    Implementation implementation;
    StructuredContentBuilder structuredContentBuilder;

    // With a key: {key: value}, whatever the value. Without one: the value itself when it is an
    // object, else MCPToolOutputError::expectedObject.
    static StructuredContentBuilder structuredContent(std::optional<std::string> key);
};

} // namespace glimmerdeck::assistant
