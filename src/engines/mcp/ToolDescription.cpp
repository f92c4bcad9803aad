/*
 * Builds one tool's JSON entry; the annotations are written even when none is set, as an empty
 * object.
 */
#include "engines/mcp/ToolDescription.h"

namespace glimmerdeck::mcp {

JsonValue ToolDescription::toJson() const {
    JsonValue json{{"name", name}, {"description", description}, {"inputSchema", inputSchema},
                   {"annotations", annotations.toJson()}};
    if (outputSchema) json["outputSchema"] = *outputSchema;
    return json;
}

} // namespace glimmerdeck::mcp
