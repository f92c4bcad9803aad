#pragma once

#include "library/SQLiteCacheService.h"
#include "processing/PhotosPersisting.h"

namespace glimmerdeck::processing {

// Identity data kept in the cache store.
class LivePhotosPersister final : public PhotosPersisting {
public:
    explicit LivePhotosPersister(library::SQLiteCacheService& cache) : m_cache(cache) {}

    QCoro::Task<std::optional<QString>> assetIdForFingerprint(QString fingerprint) override;
    QCoro::Task<> migrateAssetIdentity(QString oldAssetId, QString newAssetId) override;
    QCoro::Task<QSet<QString>> fingerprintCatalog() override { return m_cache.loadFingerprintIndex(); }
    QCoro::Task<QSet<QString>> photosMetadataFingerprints(QSet<QString> assetIds) override {
        return m_cache.loadPhotosMetadataFingerprints(std::move(assetIds));
    }

private:
    library::SQLiteCacheService& m_cache;
};

} // namespace glimmerdeck::processing
