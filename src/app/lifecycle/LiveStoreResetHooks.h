#pragma once

#include "library/LibraryServiceHooks.h"

#include <memory>

namespace glimmerdeck {
class ChromaEmbeddingStore;
class SemanticSearchService;
} // namespace glimmerdeck
namespace glimmerdeck::models {
class ModelReadinessService;
}

namespace glimmerdeck::app {

// What "Delete All Data…" asks of the app's model and vector services while it clears the stores.
// There is no shared HTTP cache and no runtime buffer cache to release on this platform: the model
// downloads keep nothing between requests, and the inference runtime frees its buffers with each model.
class LiveStoreResetHooks final : public library::PersistentStoreResetHooks {
public:
    LiveStoreResetHooks(std::shared_ptr<models::ModelReadinessService> modelReadiness,
                        std::shared_ptr<SemanticSearchService> semanticSearch,
                        std::shared_ptr<ChromaEmbeddingStore> store);

    QCoro::Task<> cancelActiveModelWork() override;
    void clearURLCache() override {}
    void releaseModelMemoryCaches() override {}
    QCoro::Task<> resetSemanticSearch() override;
    QCoro::Task<> vectorStoreEmergencyCleanup() override;
    QCoro::Task<> vectorStoreResetDatabase() override;

private:
    std::shared_ptr<models::ModelReadinessService> m_modelReadiness;
    std::shared_ptr<SemanticSearchService> m_semanticSearch;
    std::shared_ptr<ChromaEmbeddingStore> m_store;
};

} // namespace glimmerdeck::app
