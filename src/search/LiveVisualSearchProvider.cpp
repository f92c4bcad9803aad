/*
 * Answers a text query with image vectors in steps: the text encoder is made ready, the query is
 * embedded, and the store is asked for the nearest assets. Failures of the model become false or
 * an empty optional, while an exception from the store passes through to the caller. The only
 * state is what the two services hold.
 */
#include "search/LiveVisualSearchProvider.h"

#include "analysis/SigLIP2EmbeddingService.h"
#include "vectors/ChromaEmbeddingStore.h"

namespace glimmerdeck::search {

LiveVisualSearchProvider::LiveVisualSearchProvider(SigLIP2EmbeddingService& siglip, ChromaEmbeddingStore& store)
    : m_siglip(siglip), m_store(store) {}

// Reads the state as last recorded; prepareForTextQuery is the call that refreshes it.
bool LiveVisualSearchProvider::isAvailable() const { return !m_siglip.residencyState().availability.unavailable; }

QCoro::Task<bool> LiveVisualSearchProvider::prepareForTextQuery(CancellationToken token) {
    if (!m_siglip.refreshAvailability()) co_return false;
    try {
        auto loading = m_siglip.loadTextEncoder(true, token);
        co_await std::move(loading);
    } catch (const SigLIP2Error& error) {
        m_siglip.markUnavailable(error);
        co_return false;
    } catch (...) {
        // Any other failure, cancellation included, ends this query only and leaves the recorded
        // availability as it was.
        co_return false;
    }
    // A load that returns without throwing is not taken as proof; the residency decides.
    const auto residency = m_siglip.residencyState().residency;
    co_return residency == SigLIP2EmbeddingService::Residency::textResident ||
        residency == SigLIP2EmbeddingService::Residency::textAndImageResident;
}

QCoro::Task<std::optional<std::vector<float>>> LiveVisualSearchProvider::embedText(QString query,
                                                                                   CancellationToken token) {
    try {
        auto embedding = m_siglip.embedText(std::move(query), token);
        co_return co_await std::move(embedding);
    } catch (...) {
        // A cancelled embedding looks the same to the caller as a failed one.
        co_return std::nullopt;
    }
}

QCoro::Task<std::vector<ChromaEmbeddingMatch>> LiveVisualSearchProvider::nearestVisualAssets(std::vector<float> vector,
                                                                                            int limit,
                                                                                            CancellationToken token) {
    if (token.isCancelled()) co_return std::vector<ChromaEmbeddingMatch>();
    auto query = m_store.nearestVisualAssets(std::move(vector), limit, true);
    std::vector<ChromaEmbeddingMatch> matches = co_await std::move(query);
    // The store is not given the token, so a cancellation during its query is noticed only here,
    // and the matches are dropped.
    if (token.isCancelled()) co_return std::vector<ChromaEmbeddingMatch>();
    co_return matches;
}

QCoro::Task<> LiveVisualSearchProvider::warmUpTextEncoder() {
    try {
        auto loading = m_siglip.loadTextEncoder(true);
        co_await std::move(loading);
    } catch (...) {
        // A failed warm-up leaves the load to the first query.
    }
}

} // namespace glimmerdeck::search
