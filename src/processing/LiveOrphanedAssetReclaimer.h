#pragma once

#include "library/LibraryMaintenanceService.h"
#include "processing/OrphanedAssetReclaiming.h"

namespace glimmerdeck::processing {

// Library maintenance's tombstone-then-purge of one removed asset.
class LiveOrphanedAssetReclaimer final : public OrphanedAssetReclaiming {
public:
    explicit LiveOrphanedAssetReclaimer(library::LibraryMaintenanceService& maintenance) : m_maintenance(maintenance) {}

    QCoro::Task<bool> reclaimOrphanedAsset(QString assetId) override;

private:
    library::LibraryMaintenanceService& m_maintenance;
};

} // namespace glimmerdeck::processing
