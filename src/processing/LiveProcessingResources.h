#pragma once

#include "processing/ProcessingResourceManaging.h"
#include "processing/VisualDescriptionWorkControlling.h"

#include <memory>

namespace glimmerdeck {
class ImageCacheService;
class SemanticSearchService;
class SigLIP2EmbeddingService;
} // namespace glimmerdeck

namespace glimmerdeck::processing {

// The memory brake's hold on the app's services: the decoded-image cache, the visual-description
// work, the text-embedding model and the SigLIP 2 encoders. A restore does not load the models again;
// they load on their next use. The services must outlive this object; called from main-thread tasks.
class LiveProcessingResources final : public ProcessingResourceManaging {
public:
    // Drain delay after the work is resumed and no metadata refresh started.
    static constexpr double resumedDrainDelaySeconds = 15;

    LiveProcessingResources(ImageCacheService& imageCache, std::shared_ptr<VisualDescriptionWorkControlling> visualDescriptions,
                            SemanticSearchService& semanticSearch, SigLIP2EmbeddingService& siglip);

    QCoro::Task<> pauseDeferredEnrichment() override;
    QCoro::Task<> resumeDeferredEnrichment() override;
    QCoro::Task<> releaseProcessingResources(std::shared_ptr<TaskHandle> processingTask) override;
    QCoro::Task<> restoreProcessingResources() override;

private:
    ImageCacheService& m_imageCache;
    const std::shared_ptr<VisualDescriptionWorkControlling> m_visualDescriptions;
    SemanticSearchService& m_semanticSearch;
    SigLIP2EmbeddingService& m_siglip;
};

} // namespace glimmerdeck::processing
