/*
 * Joins two services behind the one interface for text vectors. Availability and the writing of a
 * vector go to the search service, while the write generation comes from the vector store. A
 * caller can read the generation first and hand it back with the write as `expectedGeneration`;
 * this class keeps no copy of it between the calls.
 */
#pragma once

#include "processing/ScreenshotProcessingDependencies.h"
#include "vectors/ChromaEmbeddingStore.h"
#include "vectors/SemanticSearchService.h"

namespace glimmerdeck::processing {

// Text vectors, through the app's semantic search service and vector store.
class LiveScreenshotSemanticProcessor final : public ScreenshotSemanticProcessing {
public:
    LiveScreenshotSemanticProcessor(SemanticSearchService& service, ChromaEmbeddingStore& embeddingStore)
        : m_service(service), m_embeddingStore(embeddingStore) {}

    QCoro::Task<bool> isSemanticIndexingAvailable() override;
    QCoro::Task<std::uint64_t> currentTextWriteGeneration(QString assetId) override;
    QCoro::Task<TextEmbeddingWriteResult> addScreenshotEmbedding(library::ScreenshotSource source, bool force,
                                                                 std::uint64_t expectedGeneration,
                                                                 CancellationToken token) override;

private:
    // Both services are borrowed, so they must outlive this object and the tasks it hands out.
    SemanticSearchService& m_service;
    ChromaEmbeddingStore& m_embeddingStore;
};

} // namespace glimmerdeck::processing
