#pragma once

#include "processing/ScreenshotProcessingProviding.h"

namespace glimmerdeck::processing {

// The app's one batch service. Call it on the service's thread (the main thread).
class LiveScreenshotProcessingProvider final : public ScreenshotProcessingProviding {
public:
    explicit LiveScreenshotProcessingProvider(ScreenshotProcessingService& service) : m_service(service) {}

    QCoro::Task<ScreenshotProcessingService::BatchResult> processScreenshots(
        QList<library::ScreenshotSource> screenshots, ScreenshotProcessingService::Options options,
        CancellationToken token) override;

private:
    ScreenshotProcessingService& m_service;
};

} // namespace glimmerdeck::processing
