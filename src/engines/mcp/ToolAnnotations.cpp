/*
 * Turns a tool's title and hints into a JSON object; a hint set to false is still written, so
 * false and absent stay distinct.
 */
#include "engines/mcp/ToolAnnotations.h"

namespace glimmerdeck::mcp {

JsonValue ToolAnnotations::toJson() const {
    JsonValue json = JsonValue::object();
    if (title) json["title"] = *title;
    if (destructiveHint) json["destructiveHint"] = *destructiveHint;
    if (idempotentHint) json["idempotentHint"] = *idempotentHint;
    if (openWorldHint) json["openWorldHint"] = *openWorldHint;
    if (readOnlyHint) json["readOnlyHint"] = *readOnlyHint;
    return json;
}

} // namespace glimmerdeck::mcp
