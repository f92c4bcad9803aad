#pragma once

#include "analysis/OCRService.h"
#include "processing/ScreenshotProcessingDependencies.h"

namespace glimmerdeck::processing {

// Batch sessions and per-screenshot recognition, through the app's text recognition service. Call it
// on the service's thread.
class LiveScreenshotOCRProcessor final : public ScreenshotOCRProcessing {
public:
    explicit LiveScreenshotOCRProcessor(OCRService& service) : m_service(service) {}

    OCRService::SessionToken beginSession() override;
    QCoro::Task<> preloadSession(QStringList assetIds, OCRService::SessionToken token) override;
    void endSession(OCRService::SessionToken token) override;
    QCoro::Task<bool> hasCachedText(QString assetId) override;
    QCoro::Task<> ensureText(library::ScreenshotSource source, QImage image) override;

private:
    OCRService& m_service;
};

} // namespace glimmerdeck::processing
