#pragma once

#include "assistant/ScreenshotSearchStatusProviding.h"

namespace glimmerdeck {
class ChromaEmbeddingStore;
class SemanticSearchService;
class SigLIP2EmbeddingService;
} // namespace glimmerdeck

namespace glimmerdeck::assistant {

// Search readiness read from the semantic search service, the SigLIP 2 service (on the main thread,
// where it lives) and the vector store. The services must outlive the provider.
class LiveScreenshotSearchStatusProvider final : public ScreenshotSearchStatusProviding {
public:
    LiveScreenshotSearchStatusProvider(SemanticSearchService& semanticSearch, SigLIP2EmbeddingService& siglip,
                                       ChromaEmbeddingStore& store)
        : m_semanticSearch(semanticSearch), m_siglip(siglip), m_store(store) {}

    // The four reads run at once.
    QCoro::Task<ScreenshotSearchStatusSnapshot> snapshot() override;
    QCoro::Task<bool> isSearchReady() override;

private:
    SemanticSearchService& m_semanticSearch;
    SigLIP2EmbeddingService& m_siglip;
    ChromaEmbeddingStore& m_store;
};

} // namespace glimmerdeck::assistant
