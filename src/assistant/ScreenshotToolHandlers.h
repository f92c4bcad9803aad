#pragma once

#include "assistant/MCPTool.h"
#include "assistant/MCPToolArguments.h"
#include "assistant/ScreenshotService.h"
#include "assistant/ScreenshotToolHandlerRecords.h"
#include "assistant/ScreenshotToolRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <vector>

// The twelve assistant tools and the handlers behind them. A handler reads its arguments (throwing
// MCPToolArgumentDecodingError, or ScreenshotError 5 for a bad search filter, before it asks the
// service anything), works through the query service and answers its result record; the service's
// errors pass through unchanged. Handlers keep no state; any thread, many calls at once. The
// service must outlive every call.
namespace glimmerdeck::assistant::ScreenshotToolHandlers {

// The tools in catalogue order, each running its handler with `service` (ScreenshotToolCatalogue.cpp).
std::vector<MCPTool> makeToolDefinitions(ScreenshotService& service);

// Search tools (ScreenshotSearchToolHandlers.cpp).
QCoro::Task<QList<ScreenshotServiceSearchResult>> handleSearch(MCPToolArguments arguments, ScreenshotService& service);
QCoro::Task<QList<ScreenshotServiceSearchResult>> handleTextSearch(MCPToolArguments arguments,
                                                                   ScreenshotService& service);
QCoro::Task<ContextualRelevanceResult> handleRelevantContext(MCPToolArguments arguments, ScreenshotService& service);

// Screenshot tools (ScreenshotFetchToolHandlers.cpp, ScreenshotActionToolHandlers.cpp).
QCoro::Task<EnhancedScreenshotFetchResult> handleFetch(MCPToolArguments arguments, ScreenshotService& service);
QCoro::Task<ScreenshotBatchFetchResult> handleBatchFetch(MCPToolArguments arguments, ScreenshotService& service);
QCoro::Task<ScreenshotOpenResult> handleOpen(MCPToolArguments arguments, ScreenshotService& service);
QCoro::Task<CopyTextResult> handleCopyText(MCPToolArguments arguments, ScreenshotService& service);

// The details of one screenshot as the fetch tools answer them. Never fails.
QCoro::Task<EnhancedScreenshotFetchResult> makeFetchResult(library::ScreenshotSource screenshot, QDateTime captureDate,
                                                           bool includeText, ScreenshotService& service);
// ScreenshotError 3 for an id that is not loaded, 4 for a screenshot without a capture date.
QCoro::Task<EnhancedScreenshotFetchResult> fetchScreenshot(QString assetId, bool includeText,
                                                           ScreenshotService& service);
// One item per requested id, in request order, whatever order the items are built in. An id that is
// not loaded is a "not_found" item; a found screenshot without a capture date fails the whole call
// (ScreenshotError 4).
QCoro::Task<ScreenshotBatchFetchResult> batchFetchScreenshots(QStringList assetIds, bool includeOCR,
                                                              ScreenshotService& service);
// Shows the screenshot in the main window, unless the same one was opened less than a second ago
// (uptime: a wall clock set back changes nothing); that repeat is answered as a success unopened.
// ScreenshotError 3 for an id that is not loaded.
QCoro::Task<ScreenshotOpenResult> openScreenshot(QString assetId, ScreenshotService& service);
// Puts the screenshot's whole recognised text on the clipboard through the service, recognising it
// first when nothing is stored. ScreenshotError 3 for an id that is not loaded.
QCoro::Task<CopyTextResult> copyScreenshotText(QString assetId, ScreenshotService& service);

// Library tools (ScreenshotLibraryToolHandlers.cpp).
QCoro::Task<ScreenshotsByDateResult> handleFetchByDate(MCPToolArguments arguments, ScreenshotService& service);
QCoro::Task<ScreenshotCountResult> handleCount(MCPToolArguments arguments, ScreenshotService& service);
QCoro::Task<GlimmerdeckStatusResult> handleStatus(MCPToolArguments arguments, ScreenshotService& service);
QCoro::Task<RelatedScreenshotsResult> handleRelated(MCPToolArguments arguments, ScreenshotService& service);
QCoro::Task<ScreenshotContextWindowResult> handleContextWindow(MCPToolArguments arguments, ScreenshotService& service);
// The screenshots of a date query with their recognised text, newest first; `query` repeats the
// client's text exactly.
QCoro::Task<ScreenshotsByDateResult> screenshotsByDateResult(QString dateQuery, int limit, ScreenshotService& service);

} // namespace glimmerdeck::assistant::ScreenshotToolHandlers
