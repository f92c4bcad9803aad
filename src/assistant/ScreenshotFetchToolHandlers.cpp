#include "assistant/InternetDateTime.h"
#include "assistant/OrderedChildTasks.h"
#include "assistant/ScreenshotError.h"
#include "assistant/ScreenshotToolHandlers.h"

#include <QHash>

namespace glimmerdeck::assistant::ScreenshotToolHandlers {

namespace {

// One requested id of a batch; `screenshot` is set when the id is loaded.
QCoro::Task<ScreenshotBatchFetchItem> makeBatchItem(QString assetId,
                                                    std::optional<library::ScreenshotSource> screenshot,
                                                    CaptureDateMap dates, bool includeOCR, ScreenshotService& service) {
    if (!screenshot) {
        co_return ScreenshotBatchFetchItem{assetId, ScreenshotBatchFetchStatus::notFound, std::nullopt,
                                           QStringLiteral("Screenshot not found.")};
    }
    const QDateTime captureDate = ScreenshotService::verifiedCaptureDate(*screenshot, dates);
    EnhancedScreenshotFetchResult details = co_await makeFetchResult(*screenshot, captureDate, includeOCR, service);
    co_return ScreenshotBatchFetchItem{assetId, ScreenshotBatchFetchStatus::success, std::move(details), std::nullopt};
}

} // namespace

QCoro::Task<EnhancedScreenshotFetchResult> makeFetchResult(library::ScreenshotSource screenshot, QDateTime captureDate,
                                                           bool includeText, ScreenshotService& service) {
    const library::SearchResult view = co_await service.engineSearchResult(screenshot);
    const std::optional<sources::ScreenshotContext> context = co_await service.captureContext(screenshot.id());
    EnhancedScreenshotFetchResult result;
    result.filename = service.displayName(screenshot);
    if (view.description) result.description = view.description->trimmed();
    if (includeText) result.ocrText = view.ocrText;
    result.createdAt = internetDateTime(captureDate);
    if (context) {
        result.appName = context->appName;
        result.sourceURL = context->url;
    }
    result.assetId = screenshot.id();
    result.instructions = screenshotOpenInstructions();
    result.alternativeAccess = QStringLiteral("Screenshot can only be opened using the 'screenshot_open' tool.");
    co_return result;
}

QCoro::Task<EnhancedScreenshotFetchResult> fetchScreenshot(QString assetId, bool includeText,
                                                           ScreenshotService& service) {
    const std::optional<library::ScreenshotSource> screenshot = co_await service.resolveSource(assetId);
    if (!screenshot) throw ScreenshotError::notFound();
    const QDateTime captureDate = co_await service.verifiedCaptureDate(*screenshot);
    co_return co_await makeFetchResult(*screenshot, captureDate, includeText, service);
}

QCoro::Task<ScreenshotBatchFetchResult> batchFetchScreenshots(QStringList assetIds, bool includeOCR,
                                                              ScreenshotService& service) {
    // One snapshot of the library for the whole call; the first of two screenshots with one id wins.
    const QList<library::ScreenshotSource> loaded = co_await service.loadedSources();
    QHash<QString, library::ScreenshotSource> byId;
    byId.reserve(loaded.size());
    for (const library::ScreenshotSource& screenshot : loaded) {
        QString id = screenshot.id();
        if (!byId.contains(id)) byId.insert(std::move(id), screenshot);
    }

    QList<library::ScreenshotSource> found;
    for (const QString& assetId : std::as_const(assetIds)) {
        if (const auto hit = byId.constFind(assetId); hit != byId.cend()) found.append(hit.value());
    }
    // Every found screenshot must have its date before any item is built.
    const CaptureDateMap dates = co_await service.verifyCaptureDates(found);

    const auto startItem = [&](qsizetype position) {
        const QString& assetId = assetIds.at(position);
        std::optional<library::ScreenshotSource> screenshot;
        if (const auto hit = byId.constFind(assetId); hit != byId.cend()) screenshot = hit.value();
        return makeBatchItem(assetId, std::move(screenshot), dates, includeOCR, service);
    };
    ScreenshotBatchFetchResult result;
    result.items = co_await gatherInOrder<ScreenshotBatchFetchItem>(assetIds.size(), startItem);
    result.requestedCount = assetIds.size();
    result.returnedCount =
        std::count_if(result.items.cbegin(), result.items.cend(), [](const ScreenshotBatchFetchItem& item) {
            return item.status == ScreenshotBatchFetchStatus::success;
        });
    result.notFoundCount = result.items.size() - result.returnedCount;
    co_return result;
}

QCoro::Task<EnhancedScreenshotFetchResult> handleFetch(MCPToolArguments arguments, ScreenshotService& service) {
    const QString assetId = requiredStringArgument("assetId", arguments);
    co_return co_await fetchScreenshot(assetId, true, service);
}

QCoro::Task<ScreenshotBatchFetchResult> handleBatchFetch(MCPToolArguments arguments, ScreenshotService& service) {
    const QStringList assetIds = requiredStringListArgument("assetIds", arguments);
    const bool includeOCR = booleanArgument("includeOCR", arguments);
    co_return co_await batchFetchScreenshots(assetIds, includeOCR, service);
}

} // namespace glimmerdeck::assistant::ScreenshotToolHandlers
