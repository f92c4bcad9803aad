#include "processing/LiveScreenshotProcessingProvider.h"

namespace glimmerdeck::processing {

QCoro::Task<ScreenshotProcessingService::BatchResult> LiveScreenshotProcessingProvider::processScreenshots(
    QList<library::ScreenshotSource> screenshots, ScreenshotProcessingService::Options options, CancellationToken token) {
    return m_service->processScreenshots(std::move(screenshots), options, std::move(token));
}

} // namespace glimmerdeck::processing
