#pragma once

#include "assistant/MCPToolArguments.h"
#include "assistant/ScreenshotSearchFilters.h"
#include "engines/mcp/JsonSchema.h"

namespace glimmerdeck::assistant {

// The four optional filter members of the two search tools: "createdAfter", "createdBefore",
// "sourceKind" and "excludeAssetIds", in this order.
mcp::JsonSchemaProperties searchFilterProperties();

// The filters of a search call, read in member order; the first failure ends reading. A bound that
// is no RFC 3339 date-time with a zone, or a lower bound later than the upper one (equal bounds
// pass), is ScreenshotError 5; a member of another kind is MCPToolArgumentDecodingError. The source
// kind is passed on as sent; repeated excluded ids collapse.
ScreenshotSearchFilters decodeSearchFilters(const MCPToolArguments& arguments);

} // namespace glimmerdeck::assistant
