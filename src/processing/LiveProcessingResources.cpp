#include "processing/LiveProcessingResources.h"

#include "analysis/ImageCacheService.h"
#include "analysis/SigLIP2EmbeddingService.h"
#include "core/Assert.h"
#include "vectors/ModelResidencyPolicy.h"
#include "vectors/SemanticSearchService.h"

namespace glimmerdeck::processing {

namespace {
const QString memoryPressureReason = QStringLiteral("memory pressure");
} // namespace

LiveProcessingResources::LiveProcessingResources(ImageCacheService& imageCache,
                                                 std::shared_ptr<VisualDescriptionWorkControlling> visualDescriptions,
                                                 SemanticSearchService& semanticSearch, SigLIP2EmbeddingService& siglip)
    : m_imageCache(imageCache), m_visualDescriptions(std::move(visualDescriptions)), m_semanticSearch(semanticSearch), m_siglip(siglip) {
    GLIMMERDECK_ASSERT(m_visualDescriptions);
}

QCoro::Task<> LiveProcessingResources::pauseDeferredEnrichment() { return m_visualDescriptions->stop(QStringLiteral("memory warning")); }

QCoro::Task<> LiveProcessingResources::resumeDeferredEnrichment() {
    co_await m_visualDescriptions->liftTemporarySuspension();
    const bool refreshing = co_await m_visualDescriptions->startMetadataRefreshIfNeeded(true, 0);
    if (refreshing) co_return;
    co_await m_visualDescriptions->scheduleDrain(resumedDrainDelaySeconds);
}

QCoro::Task<> LiveProcessingResources::releaseProcessingResources(std::shared_ptr<TaskHandle> processingTask) {
    // The cancelled run lets go of its images and model calls first, so that what is freed stays free.
    if (processingTask) co_await TaskHandle::finished(processingTask);
    m_imageCache.clearCache();
    co_await m_visualDescriptions->stop(memoryPressureReason);
    co_await ModelResidencyPolicy::releaseForMemoryPressure(
        [this] { return ModelResidencyPolicy::releaseTextEmbeddingRuntime(m_semanticSearch, memoryPressureReason); },
        [this] { return m_siglip.releaseAllModels(memoryPressureReason); });
}

QCoro::Task<> LiveProcessingResources::restoreProcessingResources() { return resumeDeferredEnrichment(); }

} // namespace glimmerdeck::processing
