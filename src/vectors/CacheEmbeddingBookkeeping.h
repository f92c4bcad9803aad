/*
 * Declares the bookkeeping implementation that keeps the embedding store's per-asset rows in the
 * SQLite cache, with the embedding kind passed to tableName to pick the table.
 */
#pragma once

#include "library/SQLiteCacheService.h"
#include "vectors/EmbeddingBookkeeping.h"

namespace glimmerdeck {

// Bookkeeping rows in the cache database's embedding_metadata_cache (text) and
// siglip2_embedding_metadata_cache (visual) tables.
class CacheEmbeddingBookkeeping : public EmbeddingBookkeeping {
public:
    explicit CacheEmbeddingBookkeeping(library::SQLiteCacheService& cache) : m_cache(cache) {}

    static QString tableName(EmbeddingKind kind);

    QCoro::Task<> saveRow(EmbeddingKind kind, EmbeddingBookkeepingRow row) override;
    QCoro::Task<bool> hasRow(EmbeddingKind kind, QString assetId) override;
    QCoro::Task<> deleteRow(EmbeddingKind kind, QString assetId) override;
    QCoro::Task<QSet<QString>> visualRowAssetIds() override;
    QCoro::Task<> deleteVisualRows(QSet<QString> assetIds) override;
    QCoro::Task<> deleteAllRows(EmbeddingKind kind) override;

private:
    // Held by reference and not owned, so the cache service must outlive this object and its
    // running tasks.
    library::SQLiteCacheService& m_cache;
};

} // namespace glimmerdeck
