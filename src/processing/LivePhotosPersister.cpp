#include "processing/LivePhotosPersister.h"

namespace glimmerdeck::processing {

QCoro::Task<std::optional<QString>> LivePhotosPersister::assetIdForFingerprint(QString fingerprint) {
    return m_cache.assetIdForFingerprint(std::move(fingerprint));
}

QCoro::Task<> LivePhotosPersister::migrateAssetIdentity(QString oldAssetId, QString newAssetId) {
    return m_cache.migrateAssetIdentity(std::move(oldAssetId), std::move(newAssetId));
}

} // namespace glimmerdeck::processing
