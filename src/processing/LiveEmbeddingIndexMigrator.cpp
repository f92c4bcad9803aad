#include "processing/LiveEmbeddingIndexMigrator.h"

namespace glimmerdeck::processing {

QCoro::Task<bool> LiveEmbeddingIndexMigrator::migrateEmbeddingIdentity(QString oldAssetId, QString newAssetId) {
    return m_store.migrateEmbeddingIdentity(std::move(oldAssetId), std::move(newAssetId));
}

} // namespace glimmerdeck::processing
