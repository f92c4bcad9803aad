#include "assistant/ScreenshotSearchFilterArguments.h"
#include "assistant/ScreenshotToolHandlers.h"
#include "library/CharacterCount.h"
#include "logging/AppLogger.h"

namespace glimmerdeck::assistant::ScreenshotToolHandlers {

QCoro::Task<QList<ScreenshotServiceSearchResult>> handleSearch(MCPToolArguments arguments, ScreenshotService& service) {
    const QString query = requiredStringArgument("query", arguments);
    const int limit = integerArgument("limit", arguments, 10);
    const QString searchType = modeArgument("searchType", arguments, QStringLiteral("auto"));
    ScreenshotSearchFilters filters = decodeSearchFilters(arguments);
    AppLogger::info(QStringLiteral("Screenshot search request: queryLength=%1, limit=%2, type=%3")
                        .arg(library::characterCount(query))
                        .arg(limit)
                        .arg(searchType),
                    AppLogger::Category::mcp);

    const QList<ScreenshotSearchResult> hits = co_await service.search(query, limit, searchType, std::move(filters));
    QList<ScreenshotServiceSearchResult> results;
    results.reserve(hits.size());
    // One at a time, in rank order; the first failure drops what was converted.
    for (const ScreenshotSearchResult& hit : hits) {
        results.append(co_await service.makeSearchResults(hit, query, screenshotOpenInstructions(), true));
    }
    co_return results;
}

QCoro::Task<QList<ScreenshotServiceSearchResult>> handleTextSearch(MCPToolArguments arguments,
                                                                   ScreenshotService& service) {
    const QString query = requiredStringArgument("query", arguments);
    const int limit = integerArgument("limit", arguments, 10);
    const QString matchMode = modeArgument("matchMode", arguments, QStringLiteral("all_terms"));
    const bool includeOCR = booleanArgument("includeOCR", arguments);
    ScreenshotSearchFilters filters = decodeSearchFilters(arguments);
    co_return co_await service.textSearch(query, limit, matchMode, includeOCR, std::move(filters));
}

QCoro::Task<ContextualRelevanceResult> handleRelevantContext(MCPToolArguments arguments, ScreenshotService& service) {
    const QString topic = requiredStringArgument("topic", arguments);
    const int maxResults = integerArgument("maxResults", arguments, 5);
    const bool includeOCR = booleanArgument("includeOCR", arguments);
    const bool freshOnly = booleanArgument("freshOnly", arguments);
    QStringList excludeAssetIds = stringListArgument("excludeAssetIds", arguments);
    co_return co_await service.findRelevantContext(topic, maxResults, includeOCR, freshOnly,
                                                   std::move(excludeAssetIds));
}

} // namespace glimmerdeck::assistant::ScreenshotToolHandlers
