#pragma once

#include "search/VisualSearchProviding.h"

namespace glimmerdeck {
class ChromaEmbeddingStore;
class SigLIP2EmbeddingService;
} // namespace glimmerdeck

namespace glimmerdeck::search {

// Image-vector search from text over the SigLIP 2 service and the vector store, which must outlive
// it. Call it on the thread of the SigLIP 2 service (the main thread).
class LiveVisualSearchProvider final : public VisualSearchProviding {
public:
    LiveVisualSearchProvider(SigLIP2EmbeddingService& siglip, ChromaEmbeddingStore& store);

    bool isAvailable() const override;
    // Availability refreshed, then the text encoder loaded with the priority wait; a failure of the
    // service's own kind marks it unavailable. True when the text encoder is resident afterwards.
    QCoro::Task<bool> prepareForTextQuery(CancellationToken token) override;
    QCoro::Task<std::optional<std::vector<float>>> embedText(QString query, CancellationToken token) override;
    // The store's widened hit budget, so enough assets survive the per-asset folding.
    QCoro::Task<std::vector<ChromaEmbeddingMatch>> nearestVisualAssets(std::vector<float> vector, int limit,
                                                                       CancellationToken token) override;
    QCoro::Task<> warmUpTextEncoder() override;

private:
    SigLIP2EmbeddingService& m_siglip;
    ChromaEmbeddingStore& m_store;
};

} // namespace glimmerdeck::search
