#pragma once

#include "processing/EmbeddingIndexMigrating.h"
#include "vectors/ChromaEmbeddingStore.h"

namespace glimmerdeck::processing {

// The vector store's own identity move.
class LiveEmbeddingIndexMigrator final : public EmbeddingIndexMigrating {
public:
    explicit LiveEmbeddingIndexMigrator(ChromaEmbeddingStore& store) : m_store(store) {}

    QCoro::Task<bool> migrateEmbeddingIdentity(QString oldAssetId, QString newAssetId) override;

private:
    ChromaEmbeddingStore& m_store;
};

} // namespace glimmerdeck::processing
