/*
 * Forwards each call to the OCR service and hands back the service's own task, so results and
 * errors reach the caller unchanged.
 */
#include "analysis/OCRTextRecognitionCache.h"

namespace glimmerdeck {

QCoro::Task<library::TextRecognitionOutcome> OCRTextRecognitionCache::recognizeAndCacheIfNeeded(
    library::ScreenshotSource source, QImage image) {
    // The image arrives as a filled optional, and the cancellation token keeps its empty default.
    return m_service.recognizeAndCacheIfNeeded(std::move(source), std::move(image));
}

QCoro::Task<QHash<QString, QString>> OCRTextRecognitionCache::cachedTexts(QStringList assetIds) {
    return m_service.cachedTexts(std::move(assetIds));
}

QCoro::Task<> OCRTextRecognitionCache::removeCachedText(QString assetId) {
    return m_service.removeCachedText(std::move(assetId));
}

QCoro::Task<> OCRTextRecognitionCache::clearAllCachedText() { return m_service.clearAllCachedText(); }

} // namespace glimmerdeck
