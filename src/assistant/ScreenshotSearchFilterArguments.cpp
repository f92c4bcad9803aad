#include "assistant/ScreenshotSearchFilterArguments.h"

#include "assistant/InternetDateTime.h"
#include "assistant/ScreenshotError.h"
#include "assistant/ToolInputSchemas.h"

namespace glimmerdeck::assistant {

namespace {

std::optional<QDateTime> dateBound(const std::string& name, const MCPToolArguments& arguments) {
    const std::optional<QString> text = optionalStringArgument(name, arguments);
    if (!text) return std::nullopt;
    std::optional<QDateTime> instant = parseInternetDateTime(*text);
    if (!instant) throw ScreenshotError::invalidSearchFilter();
    return instant;
}

} // namespace

mcp::JsonSchemaProperties searchFilterProperties() {
    return {
        {"createdAfter",
         ToolInputSchemas::text(128, "Inclusive ISO 8601 capture timestamp lower bound, including a timezone.")},
        {"createdBefore",
         ToolInputSchemas::text(128, "Inclusive ISO 8601 capture timestamp upper bound, including a timezone.")},
        {"sourceKind", ToolInputSchemas::choice({"photos", "folder"}, std::nullopt,
                                                "Restrict results to the Photos library or watched folders.")},
        {"excludeAssetIds", ToolInputSchemas::identifiers(std::nullopt, 500, true, nullptr)},
    };
}

ScreenshotSearchFilters decodeSearchFilters(const MCPToolArguments& arguments) {
    ScreenshotSearchFilters filters;
    filters.createdAfter = dateBound("createdAfter", arguments);
    filters.createdBefore = dateBound("createdBefore", arguments);
    if (filters.createdAfter && filters.createdBefore && *filters.createdAfter > *filters.createdBefore) {
        throw ScreenshotError::invalidSearchFilter();
    }
    filters.sourceKind = optionalStringArgument("sourceKind", arguments);
    const QStringList excluded = stringListArgument("excludeAssetIds", arguments);
    filters.excludedAssetIDs = QSet<QString>(excluded.cbegin(), excluded.cend());
    return filters;
}

} // namespace glimmerdeck::assistant
