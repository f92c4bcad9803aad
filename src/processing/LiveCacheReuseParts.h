#pragma once

#include "library/SQLiteCacheService.h"
#include "library/SQLiteRepositories.h"
#include "processing/CacheReuseProvider.h"
#include "vectors/ChromaEmbeddingStore.h"
#include "vectors/SemanticSearchService.h"

namespace glimmerdeck::processing {

// The parts of duplicate reuse over the app's services, each a plain forward.

class LiveCacheReuseFingerprintMatcher final : public CacheReuseFingerprintMatching {
public:
    explicit LiveCacheReuseFingerprintMatcher(library::SQLitePhotosRepository& repository) : m_repository(repository) {}
    QCoro::Task<std::optional<QString>> assetIdForFingerprint(QString fingerprint) override;

private:
    library::SQLitePhotosRepository& m_repository;
};

class LiveCacheReuseSQLiteCloner final : public CacheReuseSQLiteCloning {
public:
    explicit LiveCacheReuseSQLiteCloner(library::SQLiteCacheService& cacheService) : m_cacheService(cacheService) {}
    QCoro::Task<int> cloneAssetData(QString sourceAssetId, QString targetAssetId) override;

private:
    library::SQLiteCacheService& m_cacheService;
};

class LiveCacheReuseEmbeddingCloner final : public CacheReuseEmbeddingCloning {
public:
    explicit LiveCacheReuseEmbeddingCloner(ChromaEmbeddingStore& embeddingStore) : m_embeddingStore(embeddingStore) {}
    QCoro::Task<> cloneEmbeddings(QString sourceAssetId, QString targetAssetId) override;

private:
    ChromaEmbeddingStore& m_embeddingStore;
};

// Registering raises the semantic corpus generation, so no cached query result outlives the clone.
class LiveCacheReuseAssetRegistrar final : public CacheReuseAssetRegistering {
public:
    explicit LiveCacheReuseAssetRegistrar(SemanticSearchService& semanticService) : m_semanticService(semanticService) {}
    QCoro::Task<> registerAssets(QList<library::ScreenshotSource> screenshots) override;

private:
    SemanticSearchService& m_semanticService;
};

} // namespace glimmerdeck::processing
