/*
 * Forwards a move from an old asset id to a new one to the search service.
 */
#include "processing/LiveSearchAssetMigrator.h"

namespace glimmerdeck::processing {

QCoro::Task<> LiveSearchAssetMigrator::migrateAsset(QString oldAssetId, QString newAssetId) {
    return m_search.migrateAsset(std::move(oldAssetId), std::move(newAssetId));
}

} // namespace glimmerdeck::processing
