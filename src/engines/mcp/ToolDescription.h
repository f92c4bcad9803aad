#pragma once

#include "engines/mcp/JsonValue.h"
#include "engines/mcp/ToolAnnotations.h"

#include <optional>
#include <string>

namespace glimmerdeck::mcp {

// One entry of a "tools/list" answer. The schemas are JSON values already (the registry turns its
// schema model into JSON through the encoder); a tool's title travels in its annotations only.
struct ToolDescription {
    std::string name{};
    std::string description{};
    JsonValue inputSchema{};
    std::optional<JsonValue> outputSchema{};
    ToolAnnotations annotations{};

    // {"name", "description", "inputSchema", "outputSchema" (when present), "annotations"}.
    JsonValue toJson() const;
};

} // namespace glimmerdeck::mcp
