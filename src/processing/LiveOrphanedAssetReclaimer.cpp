#include "processing/LiveOrphanedAssetReclaimer.h"

namespace glimmerdeck::processing {

QCoro::Task<bool> LiveOrphanedAssetReclaimer::reclaimOrphanedAsset(QString assetId) {
    return m_maintenance.purgeRemovedAsset(std::move(assetId));
}

} // namespace glimmerdeck::processing
