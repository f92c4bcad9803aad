#include "assistant/ScreenshotToolHandlers.h"
#include "library/CharacterCount.h"
#include "logging/AppLogger.h"

#include <algorithm>

namespace glimmerdeck::assistant::ScreenshotToolHandlers {

QCoro::Task<ScreenshotsByDateResult> screenshotsByDateResult(QString dateQuery, int limit, ScreenshotService& service) {
    ScreenshotService::ScreenshotsByDate found = co_await service.fetchScreenshotsByDate(dateQuery, limit);
    ScreenshotsByDateResult result;
    result.screenshots.reserve(found.results.size());
    // One at a time, newest first; every screenshot with its recognised text and no match details.
    for (const ScreenshotSearchResult& hit : std::as_const(found.results)) {
        result.screenshots.append(
            co_await service.makeSearchResults(hit, std::nullopt, screenshotOpenInstructions(), true));
    }
    result.totalCount = found.totalCount;
    result.dateRange = std::move(found.dateRange);
    result.query = dateQuery;
    co_return result;
}

QCoro::Task<ScreenshotsByDateResult> handleFetchByDate(MCPToolArguments arguments, ScreenshotService& service) {
    const QString dateQuery = requiredStringArgument("dateQuery", arguments);
    const int limit = integerArgument("limit", arguments, 20);
    AppLogger::info(QStringLiteral("Screenshot date request: queryLength=%1, limit=%2")
                        .arg(library::characterCount(dateQuery))
                        .arg(limit),
                    AppLogger::Category::mcp);
    co_return co_await screenshotsByDateResult(dateQuery, limit, service);
}

QCoro::Task<ScreenshotCountResult> handleCount(MCPToolArguments arguments, ScreenshotService& service) {
    const bool breakdown = booleanArgument("breakdown", arguments);
    const QList<library::ScreenshotSource> loaded = co_await service.loadedSources();
    ScreenshotCountResult result;
    result.totalCount = loaded.size();
    if (breakdown) {
        result.folderScreenshotsCount =
            std::count_if(loaded.cbegin(), loaded.cend(),
                          [](const library::ScreenshotSource& s) { return s.customAsset() != nullptr; });
    }
    co_return result;
}

QCoro::Task<GlimmerdeckStatusResult> handleStatus(MCPToolArguments, ScreenshotService& service) {
    co_return co_await service.libraryStatus();
}

QCoro::Task<RelatedScreenshotsResult> handleRelated(MCPToolArguments arguments, ScreenshotService& service) {
    const QString assetId = requiredStringArgument("assetId", arguments);
    const QString mode = modeArgument("mode", arguments, QStringLiteral("auto"));
    const int limit = integerArgument("limit", arguments, 5);
    const bool includeOCR = booleanArgument("includeOCR", arguments);
    co_return co_await service.relatedScreenshots(assetId, mode, limit, includeOCR);
}

QCoro::Task<ScreenshotContextWindowResult> handleContextWindow(MCPToolArguments arguments, ScreenshotService& service) {
    const QString assetId = requiredStringArgument("assetId", arguments);
    const int before = integerArgument("before", arguments, 3);
    const int after = integerArgument("after", arguments, 3);
    const bool includeOCR = booleanArgument("includeOCR", arguments);
    co_return co_await service.contextWindow(assetId, before, after, includeOCR);
}

} // namespace glimmerdeck::assistant::ScreenshotToolHandlers
