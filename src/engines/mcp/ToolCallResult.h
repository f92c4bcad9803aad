#pragma once

#include "engines/mcp/JsonValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace glimmerdeck::mcp {

struct TextContent {
    std::string text{};

    friend bool operator==(const TextContent&, const TextContent&) = default;
};

struct ImageContent {
    std::vector<std::uint8_t> data{};
    std::string mimeType{};

    friend bool operator==(const ImageContent&, const ImageContent&) = default;
};

using ToolContent = std::variant<TextContent, ImageContent>;

// The result of "tools/call". A tool failure is such a result with `isError` true and one text.
struct ToolCallResult {
    std::vector<ToolContent> content{};
    std::optional<JsonValue> structuredContent{};
    bool isError = false;

    // {"content": [{"type": "text", "text": …} | {"type": "image", "data": <Base64, one line>,
    //  "mimeType": …}], "structuredContent": … (only when present), "isError": true|false (always)}.
    // No annotations or meta data on the items, no "_meta".
    JsonValue toJson() const;
};

} // namespace glimmerdeck::mcp
