#pragma once

#include "models/VisualDescriptionSetup.h"
#include "processing/ScreenshotProcessingDependencies.h"
#include "search/InteractiveSearchLeaseProviding.h"
#include "search/LowOCRBackfillScheduling.h"

#include <memory>

namespace glimmerdeck::descriptions {

class LowOCRVisualDescriptionService;
class LowOCRVisualModelArtifacts;

// How the processing pipeline brackets its core-processing batches with the description service.
class LiveCoreProcessingLifecycle final : public processing::CoreProcessingLifecycle {
public:
    explicit LiveCoreProcessingLifecycle(std::shared_ptr<LowOCRVisualDescriptionService> service);
    // The service's work generation, carried bit for bit in the signed token.
    QCoro::Task<std::int64_t> begin() override;
    QCoro::Task<> end(std::int64_t token, QList<library::ScreenshotSource> screenshots) override;

private:
    std::shared_ptr<LowOCRVisualDescriptionService> m_service;
};

// The search engine's leases on the description service: a lease is granted once its background work
// has stopped, and finishing the lease releases it.
class LiveInteractiveSearchLeaseProvider final : public search::InteractiveSearchLeaseProviding {
public:
    explicit LiveInteractiveSearchLeaseProvider(std::shared_ptr<LowOCRVisualDescriptionService> service);
    QCoro::Task<search::SearchInteractiveLease> acquire(CancellationToken token) override;

private:
    std::shared_ptr<LowOCRVisualDescriptionService> m_service;
};

// The search engine's low-OCR screenshots: queued for descriptions, with a batch 15 s later.
class LiveLowOCRBackfillScheduler final : public search::LowOCRBackfillScheduling {
public:
    explicit LiveLowOCRBackfillScheduler(std::shared_ptr<LowOCRVisualDescriptionService> service);
    QCoro::Task<> requestBackfill(QList<library::ScreenshotSource> assets) override;

private:
    std::shared_ptr<LowOCRVisualDescriptionService> m_service;
};

// What model provisioning does with the visual descriptions: it makes their model files ready through
// the shared model-file store and then lets the service resume.
class LiveVisualDescriptionSetup final : public models::VisualDescriptionSetup {
public:
    LiveVisualDescriptionSetup(std::shared_ptr<LowOCRVisualModelArtifacts> artifacts,
                               std::shared_ptr<LowOCRVisualDescriptionService> service);
    QCoro::Task<> prepareArtifacts(std::function<void(double)> progress) override;
    QCoro::Task<> cancelPreparation() override;
    QCoro::Task<> resumeAfterArtifactsReady() override;

private:
    std::shared_ptr<LowOCRVisualModelArtifacts> m_artifacts; // main thread
    std::shared_ptr<LowOCRVisualDescriptionService> m_service;
};

} // namespace glimmerdeck::descriptions
