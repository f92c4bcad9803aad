/*
 * Answers the engine's metadata look-ups by passing each to one of three services held by
 * reference: recognised text, stored infos or screenshot contexts. The services' tasks are
 * returned as they are, so results and missing entries reach the engine unchanged.
 */
#include "search/LiveSearchMetadataProvider.h"

#include "analysis/OCRService.h"
#include "library/QueryService.h"
#include "sources/ScreenshotContextService.h"

namespace glimmerdeck::search {

LiveSearchMetadataProvider::LiveSearchMetadataProvider(OCRService& ocr, library::QueryService& queries,
                                                       sources::ScreenshotContextService& contexts)
    : m_ocr(ocr), m_queries(queries), m_contexts(contexts) {}

QCoro::Task<QHash<QString, QString>> LiveSearchMetadataProvider::ocrTexts(QStringList assetIds) {
    return m_ocr.cachedTexts(std::move(assetIds));
}

QCoro::Task<QHash<QString, std::optional<QString>>> LiveSearchMetadataProvider::screenshotInfos(QStringList assetIds) {
    return m_queries.getCachedInfos(std::move(assetIds));
}

QCoro::Task<QHash<QString, sources::ScreenshotContext>> LiveSearchMetadataProvider::contexts(QStringList assetIds) {
    return m_contexts.cachedContexts(std::move(assetIds));
}

// Only the screenshot's id is used, for the same service that answers ocrTexts.
QCoro::Task<std::optional<QString>> LiveSearchMetadataProvider::ocrText(library::ScreenshotSource asset) {
    return m_ocr.cachedText(asset.id());
}

// The description is the query service's cached info, the single-asset counterpart of
// screenshotInfos.
QCoro::Task<std::optional<QString>> LiveSearchMetadataProvider::visualDescription(library::ScreenshotSource asset) {
    return m_queries.getCachedInfo(asset.id());
}

} // namespace glimmerdeck::search
