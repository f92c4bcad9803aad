#pragma once

#include "processing/ScreenshotProcessingProviding.h"

#include <memory>

namespace glimmerdeck::processing {

// The app's one batch service, kept alive by this provider. Call it on the service's thread (the main
// thread).
class LiveScreenshotProcessingProvider final : public ScreenshotProcessingProviding {
public:
    explicit LiveScreenshotProcessingProvider(std::shared_ptr<ScreenshotProcessingService> service)
        : m_service(std::move(service)) {}

    QCoro::Task<ScreenshotProcessingService::BatchResult> processScreenshots(
        QList<library::ScreenshotSource> screenshots, CancellationToken token) override;

private:
    std::shared_ptr<ScreenshotProcessingService> m_service;
};

} // namespace glimmerdeck::processing
