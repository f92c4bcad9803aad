#pragma once

#include "engines/mcp/JsonValue.h"

#include <optional>
#include <string>

namespace glimmerdeck::mcp {

// The title and behaviour hints of a tool. Every member is optional; an absent one is left out of
// the tool description.
struct ToolAnnotations {
    std::optional<std::string> title{};
    std::optional<bool> destructiveHint{};
    std::optional<bool> idempotentHint{};
    std::optional<bool> openWorldHint{};
    std::optional<bool> readOnlyHint{};

    // The members that are present, under their own names ({} when none is).
    JsonValue toJson() const;

    friend bool operator==(const ToolAnnotations&, const ToolAnnotations&) = default;
};

} // namespace glimmerdeck::mcp
