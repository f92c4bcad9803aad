#include "assistant/LiveScreenshotMetadataProvider.h"

#include "analysis/OCRService.h"
#include "core/AsyncKit.h"
#include "library/QueryService.h"
#include "sources/ScreenshotContextService.h"

namespace glimmerdeck::assistant {

QCoro::Task<std::optional<QString>> LiveScreenshotMetadataProvider::ocrText(QString assetId) {
    auto read = runOn(Executor::mainThread(), [this, assetId] { return m_ocr.cachedText(assetId); });
    co_return co_await std::move(read);
}

QCoro::Task<std::optional<library::ScreenshotInfo>> LiveScreenshotMetadataProvider::cachedInfo(QString assetId) {
    // The query service answers with the usable description of a processed screenshot.
    const std::optional<QString> description = co_await m_query.getCachedInfo(assetId);
    if (!description) co_return std::nullopt;
    co_return library::ScreenshotInfo{description};
}

QCoro::Task<std::optional<sources::ScreenshotContext>> LiveScreenshotMetadataProvider::captureContext(QString assetId) {
    co_return co_await m_contexts.context(assetId);
}

QCoro::Task<CaptureDateMap> LiveScreenshotMetadataProvider::captureDates() { co_return co_await m_assetDates.read(); }

} // namespace glimmerdeck::assistant
