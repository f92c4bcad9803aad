#include "processing/LiveScreenshotOCRProcessor.h"

namespace glimmerdeck::processing {

OCRService::SessionToken LiveScreenshotOCRProcessor::beginSession() { return m_service.beginSession(); }

QCoro::Task<> LiveScreenshotOCRProcessor::preloadSession(QStringList assetIds, OCRService::SessionToken token) {
    return m_service.preloadCachedText(std::move(assetIds), token);
}

void LiveScreenshotOCRProcessor::endSession(OCRService::SessionToken token) { m_service.endSession(token); }

QCoro::Task<bool> LiveScreenshotOCRProcessor::hasCachedText(QString assetId) {
    return m_service.hasCachedText(std::move(assetId));
}

QCoro::Task<> LiveScreenshotOCRProcessor::ensureText(library::ScreenshotSource source, QImage image) {
    // The service logs what went wrong; a screenshot left without text is tried again in a later run.
    co_await m_service.recognizeAndCacheIfNeeded(std::move(source), std::move(image));
}

} // namespace glimmerdeck::processing
