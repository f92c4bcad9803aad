#pragma once

#include "library/QueryService.h"
#include "processing/ScreenshotProcessingDependencies.h"

namespace glimmerdeck::processing {

// The processed marker and the query work, through the app's query service.
class LiveScreenshotQueryProcessor final : public ScreenshotQueryProcessing {
public:
    explicit LiveScreenshotQueryProcessor(library::QueryService& service) : m_service(service) {}

    QCoro::Task<bool> isAssetProcessed(QString assetId) override;
    QCoro::Task<bool> processScreenshot(library::ScreenshotSource source, QImage image) override;
    QCoro::Task<> markProcessed(QString assetId) override;

private:
    library::QueryService& m_service;
};

} // namespace glimmerdeck::processing
