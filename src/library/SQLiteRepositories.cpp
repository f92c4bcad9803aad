/*
 * Forwards each query to the cache service that the repository was constructed with, adding the
 * table name where one is needed and handing back the service's task unawaited, so results and
 * errors reach the caller unchanged. The shared instances are created on first use and never
 * deleted, so references to them stay valid during static destruction.
 */
#include "library/SQLiteRepositories.h"

namespace glimmerdeck::library {

SQLiteEmbeddingRepository& SQLiteEmbeddingRepository::shared() {
    static auto* repository = new SQLiteEmbeddingRepository(SQLiteCacheService::shared());
    return *repository;
}

// Reads the siglip2 table, not embedding_metadata_cache, which has the same columns.
QCoro::Task<QSet<QString>> SQLiteEmbeddingRepository::imageEmbeddedAssetIds() {
    return m_cacheService.allKeys(QStringLiteral("siglip2_embedding_metadata_cache"));
}

SQLiteHiddenAssetsRepository& SQLiteHiddenAssetsRepository::shared() {
    static auto* repository = new SQLiteHiddenAssetsRepository(SQLiteCacheService::shared());
    return *repository;
}

QCoro::Task<QSet<QString>> SQLiteHiddenAssetsRepository::hiddenAssetIds() {
    return m_cacheService.allKeys(QStringLiteral("hidden_assets"));
}

SQLitePhotosRepository& SQLitePhotosRepository::shared() {
    static auto* repository = new SQLitePhotosRepository(SQLiteCacheService::shared());
    return *repository;
}

QCoro::Task<std::optional<QString>> SQLitePhotosRepository::assetIdForFingerprint(QString fingerprint) {
    return m_cacheService.assetIdForFingerprint(std::move(fingerprint));
}

} // namespace glimmerdeck::library
