// The two tools that change something on the user's machine: the main window and the clipboard.
#include "assistant/ScreenshotError.h"
#include "assistant/ScreenshotToolHandlers.h"
#include "library/CharacterCount.h"
#include "logging/AppLogger.h"

namespace glimmerdeck::assistant::ScreenshotToolHandlers {

namespace {

bool isBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

} // namespace

QCoro::Task<ScreenshotOpenResult> openScreenshot(QString assetId, ScreenshotService& service) {
    const std::optional<library::ScreenshotSource> screenshot = co_await service.resolveSource(assetId);
    if (!screenshot) throw ScreenshotError::notFound();
    // The guard records the open before the window is asked, so a simultaneous second call of the
    // same screenshot is refused.
    if (!service.tryRecordOpen(assetId)) {
        AppLogger::warning(QStringLiteral("Screenshot open request rejected because the asset was recently opened"),
                           AppLogger::Category::mcp);
        co_return ScreenshotOpenResult{true, assetId,
                                       QStringLiteral("Screenshot is already open or was recently opened")};
    }
    AppLogger::info(QStringLiteral("Processing screenshot open request"), AppLogger::Category::mcp);
    co_await service.openInMainWindow(assetId);
    AppLogger::info(QStringLiteral("Screenshot open callback result: true"), AppLogger::Category::mcp);
    co_return ScreenshotOpenResult{true, assetId, QStringLiteral("Successfully opened screenshot in Glimmerdeck app")};
}

QCoro::Task<CopyTextResult> copyScreenshotText(QString assetId, ScreenshotService& service) {
    const std::optional<library::ScreenshotSource> screenshot = co_await service.resolveSource(assetId);
    if (!screenshot) throw ScreenshotError::notFound();
    std::optional<QString> text = co_await service.cachedText(assetId);
    if (isBlank(text)) {
        co_await service.recognizeAndCacheText(*screenshot);
        text = co_await service.cachedText(assetId);
    }
    if (isBlank(text)) co_return CopyTextResult{false, assetId, QStringLiteral("No text found in screenshot"), 0};
    // The whole stored text, not the trimmed one.
    const bool copied = co_await service.copyToClipboard(*text);
    co_return CopyTextResult{copied, assetId,
                             copied ? QStringLiteral("Text copied to clipboard successfully")
                                    : QStringLiteral("Failed to copy text to clipboard"),
                             library::characterCount(*text)};
}

QCoro::Task<ScreenshotOpenResult> handleOpen(MCPToolArguments arguments, ScreenshotService& service) {
    const QString assetId = requiredStringArgument("assetId", arguments);
    co_return co_await openScreenshot(assetId, service);
}

QCoro::Task<CopyTextResult> handleCopyText(MCPToolArguments arguments, ScreenshotService& service) {
    const QString assetId = requiredStringArgument("assetId", arguments);
    co_return co_await copyScreenshotText(assetId, service);
}

} // namespace glimmerdeck::assistant::ScreenshotToolHandlers
