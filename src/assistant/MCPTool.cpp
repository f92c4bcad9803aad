#include "assistant/MCPTool.h"

#include "assistant/MCPToolOutputError.h"

namespace glimmerdeck::assistant {

MCPTool::StructuredContentBuilder MCPTool::structuredContent(std::optional<std::string> key) {
    if (key) {
        return [key = *key](const mcp::JsonValue& value) -> std::optional<mcp::JsonValue> {
            return mcp::JsonValue(mcp::JsonObject{{key, value}});
        };
    }
    return [](const mcp::JsonValue& value) -> std::optional<mcp::JsonValue> {
        if (!value.is_object()) throw MCPToolOutputError::expectedObject();
        return value;
    };
}

} // namespace glimmerdeck::assistant
