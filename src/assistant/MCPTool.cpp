/*
 * Builds the function that turns a tool's result value into structured content, either wrapped
 * under a key or passed through as an object.
 */
#include "assistant/MCPTool.h"

#include "assistant/MCPToolOutputError.h"

namespace glimmerdeck::assistant {

MCPTool::StructuredContentBuilder MCPTool::structuredContent(std::optional<std::string> key) {
    if (key) {
        // The key is captured by value, so the builder can outlive this call.
        return [key = *key](mcp::JsonValue value) -> std::optional<mcp::JsonValue> {
            mcp::JsonObject object;
            object.emplace(key, std::move(value));
            return mcp::JsonValue(std::move(object));
        };
    }
    return [](mcp::JsonValue value) -> std::optional<mcp::JsonValue> {
        if (!value.is_object()) throw MCPToolOutputError::expectedObject();
        return value;
    };
}

} // namespace glimmerdeck::assistant
