#pragma once

#include <QCoroTask>
#include <QString>

namespace glimmerdeck::processing {

// Removes an asset id that no screenshot owns any more from the indexes and the cache database.
class OrphanedAssetReclaiming {
public:
    virtual ~OrphanedAssetReclaiming() = default;
    // Records a deletion tombstone, then purges the id. False when the tombstone could not be written
    // or the purge stayed incomplete (the tombstone then stays for the later retry). Never throws.
    virtual QCoro::Task<bool> reclaimOrphanedAsset(QString assetId) = 0;
};

} // namespace glimmerdeck::processing
