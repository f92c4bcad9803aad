#include "processing/LiveCacheReuseParts.h"

namespace glimmerdeck::processing {

QCoro::Task<std::optional<QString>> LiveCacheReuseFingerprintMatcher::assetIdForFingerprint(QString fingerprint) {
    return m_repository.assetIdForFingerprint(std::move(fingerprint));
}

QCoro::Task<int> LiveCacheReuseSQLiteCloner::cloneAssetData(QString sourceAssetId, QString targetAssetId) {
    auto cloning = m_cacheService.cloneAssetData(std::move(sourceAssetId), targetAssetId);
    const int rows = co_await std::move(cloning);
    m_ocrService.forgetSessionEntry(targetAssetId);
    co_return rows;
}

QCoro::Task<> LiveCacheReuseEmbeddingCloner::cloneEmbeddings(QString sourceAssetId, QString targetAssetId) {
    return m_embeddingStore.cloneEmbeddings(std::move(sourceAssetId), std::move(targetAssetId));
}

QCoro::Task<> LiveCacheReuseAssetRegistrar::registerAssets(QList<library::ScreenshotSource> screenshots) {
    return m_semanticService.registerAssets(std::move(screenshots));
}

} // namespace glimmerdeck::processing
