#pragma once

#include "library/LibraryServiceHooks.h"
#include "vectors/ChromaEmbeddingStore.h"
#include "vectors/SemanticSearchService.h"

namespace glimmerdeck {

// The vector side of removing a screenshot from the library: its text vector through semantic
// search (which also retires cached results) and its tile vectors in the store.
class VectorStoreDeletion : public library::VectorIndexDeletion {
public:
    VectorStoreDeletion(SemanticSearchService& search, ChromaEmbeddingStore& store) : m_search(search), m_store(store) {}

    QCoro::Task<bool> deleteTextEmbedding(QString assetId) override { return m_search.removeAsset(std::move(assetId)); }
    QCoro::Task<bool> deleteVisualEmbedding(QString assetId) override {
        return m_store.deleteVisualEmbedding(std::move(assetId));
    }

private:
    SemanticSearchService& m_search;
    ChromaEmbeddingStore& m_store;
};

} // namespace glimmerdeck
