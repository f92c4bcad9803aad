#pragma once

#include "analysis/OCRService.h"
#include "library/SQLiteCacheService.h"
#include "library/SQLiteRepositories.h"
#include "processing/CacheReuseProvider.h"
#include "vectors/ChromaEmbeddingStore.h"
#include "vectors/SemanticSearchService.h"

namespace glimmerdeck::processing {

// The parts of duplicate reuse over the app's services.

class LiveCacheReuseFingerprintMatcher final : public CacheReuseFingerprintMatching {
public:
    explicit LiveCacheReuseFingerprintMatcher(library::SQLitePhotosRepository& repository) : m_repository(repository) {}
    QCoro::Task<std::optional<QString>> assetIdForFingerprint(QString fingerprint) override;

private:
    library::SQLitePhotosRepository& m_repository;
};

// The clone writes the target's recognised text behind the text-recognition service, whose batch
// session may remember the target as having none (the per-asset processing asked before the clone):
// the service forgets that, so the target is not recognised again.
class LiveCacheReuseSQLiteCloner final : public CacheReuseSQLiteCloning {
public:
    LiveCacheReuseSQLiteCloner(library::SQLiteCacheService& cacheService, OCRService& ocrService)
        : m_cacheService(cacheService), m_ocrService(ocrService) {}
    QCoro::Task<int> cloneAssetData(QString sourceAssetId, QString targetAssetId) override;

private:
    library::SQLiteCacheService& m_cacheService;
    OCRService& m_ocrService;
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
