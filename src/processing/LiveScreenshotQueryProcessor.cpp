/*
 * Forwards the processed marker and the query work to the query service, moving the arguments on.
 * The returned tasks are the service's own, so results and exceptions reach the caller unchanged.
 */
#include "processing/LiveScreenshotQueryProcessor.h"

namespace glimmerdeck::processing {

QCoro::Task<bool> LiveScreenshotQueryProcessor::isAssetProcessed(QString assetId) {
    return m_service.isProcessed(std::move(assetId));
}

QCoro::Task<bool> LiveScreenshotQueryProcessor::processScreenshot(library::ScreenshotSource source, QImage image) {
    return m_service.processScreenshot(std::move(source), std::move(image));
}

QCoro::Task<> LiveScreenshotQueryProcessor::markProcessed(QString assetId) {
    return m_service.markProcessed(std::move(assetId));
}

} // namespace glimmerdeck::processing
