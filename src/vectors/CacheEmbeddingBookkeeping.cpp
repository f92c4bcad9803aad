/*
 * Maps embedding rows onto the cache, which has separate calls and tables for the text kind and
 * for SigLIP2. hasRow() awaits the cache's task to reduce it to a yes or no; the other
 * asynchronous methods hand that task straight to the caller.
 */
#include "vectors/CacheEmbeddingBookkeeping.h"

namespace glimmerdeck {

namespace {

library::EmbeddingMetadata metadataOf(const EmbeddingBookkeepingRow& row) {
    library::EmbeddingMetadata metadata;
    metadata.id = row.assetId;
    metadata.dimensions = row.dimensions;
    metadata.magnitude = row.magnitude;
    // A row without a valid creation time is stamped with the current UTC time.
    metadata.createdAt = row.createdAt.isValid() ? row.createdAt : QDateTime::currentDateTimeUtc();
    metadata.documentLength = row.documentLength;
    return metadata;
}

} // namespace

// Used where the cache is addressed by table; the names must match the tables behind its per-kind
// calls, or deleteAllRows() would miss saved rows.
QString CacheEmbeddingBookkeeping::tableName(EmbeddingKind kind) {
    return kind == EmbeddingKind::text ? QStringLiteral("embedding_metadata_cache")
                                       : QStringLiteral("siglip2_embedding_metadata_cache");
}

QCoro::Task<> CacheEmbeddingBookkeeping::saveRow(EmbeddingKind kind, EmbeddingBookkeepingRow row) {
    return kind == EmbeddingKind::text ? m_cache.saveEmbeddingMetadata(metadataOf(row))
                                       : m_cache.saveSigLIP2EmbeddingMetadata(metadataOf(row));
}

QCoro::Task<bool> CacheEmbeddingBookkeeping::hasRow(EmbeddingKind kind, QString assetId) {
    // assetId is held by value, so it outlives the suspension below.
    auto loading = kind == EmbeddingKind::text ? m_cache.loadEmbeddingMetadata(assetId)
                                               : m_cache.loadSigLIP2EmbeddingMetadata(assetId);
    const auto row = co_await std::move(loading);
    // Presence alone counts; the row's contents are not examined.
    co_return row.has_value();
}

QCoro::Task<> CacheEmbeddingBookkeeping::deleteRow(EmbeddingKind kind, QString assetId) {
    return kind == EmbeddingKind::text ? m_cache.deleteEmbeddingMetadata(assetId)
                                       : m_cache.deleteSigLIP2EmbeddingMetadataRow(assetId);
}

QCoro::Task<QSet<QString>> CacheEmbeddingBookkeeping::visualRowAssetIds() {
    return m_cache.allKeys(tableName(EmbeddingKind::visual));
}

QCoro::Task<> CacheEmbeddingBookkeeping::deleteVisualRows(QSet<QString> assetIds) {
    return m_cache.deleteSigLIP2EmbeddingMetadata(std::move(assetIds));
}

QCoro::Task<> CacheEmbeddingBookkeeping::deleteAllRows(EmbeddingKind kind) { return m_cache.deleteAll(tableName(kind)); }

} // namespace glimmerdeck
