/*
 * Joins the image encoder, the vector store and a check for the model files behind the one
 * interface for visual vectors. The vectors pass through the caller: `tileEmbeddings` returns
 * them, and `addVisualEmbeddingVariants` takes them back together with a write generation. Nothing
 * is remembered between the calls, so the caller keeps their order.
 */
#pragma once

#include "analysis/SigLIP2EmbeddingService.h"
#include "processing/ScreenshotProcessingDependencies.h"
#include "vectors/ChromaEmbeddingStore.h"

#include <functional>

namespace glimmerdeck::processing {

// SigLIP 2 tile vectors, through the app's SigLIP 2 service and vector store. Call it on the SigLIP 2
// service's thread.
class LiveScreenshotVisualProcessor final : public ScreenshotVisualProcessing {
public:
    // `hasUsableArtifacts`: whether the SigLIP 2 model files resolve.
    LiveScreenshotVisualProcessor(SigLIP2EmbeddingService& service, ChromaEmbeddingStore& embeddingStore,
                                  std::function<bool()> hasUsableArtifacts)
        : m_service(service), m_embeddingStore(embeddingStore), m_hasUsableArtifacts(std::move(hasUsableArtifacts)) {}

    bool hasUsableArtifacts() override;
    QCoro::Task<bool> hasVisualEmbedding(QString assetId) override;
    QCoro::Task<bool> ensureImageEncoderLoaded(CancellationToken token) override;
    QCoro::Task<std::uint64_t> currentVisualWriteGeneration(QString assetId) override;
    QCoro::Task<std::vector<TileVector>> tileEmbeddings(QImage image, CancellationToken token) override;
    QCoro::Task<bool> addVisualEmbeddingVariants(QString assetId, std::vector<TileVector> tiles,
                                                 std::uint64_t expectedGeneration) override;

private:
    // The service and the store are borrowed and must outlive this object and its tasks.
    SigLIP2EmbeddingService& m_service;
    ChromaEmbeddingStore& m_embeddingStore;
    // Must hold a callable, because calling an empty std::function throws std::bad_function_call.
    // It runs on each `hasUsableArtifacts` call; the answer is not cached.
    std::function<bool()> m_hasUsableArtifacts;
};

} // namespace glimmerdeck::processing
