/*
 * Hands each batch and its cancellation token to the shared batch service and returns that
 * service's own task unchanged.
 */
#include "processing/LiveScreenshotProcessingProvider.h"

namespace glimmerdeck::processing {

QCoro::Task<ScreenshotProcessingService::BatchResult> LiveScreenshotProcessingProvider::processScreenshots(
    QList<library::ScreenshotSource> screenshots, CancellationToken token) {
    return m_service->processScreenshots(std::move(screenshots), std::move(token));
}

} // namespace glimmerdeck::processing
