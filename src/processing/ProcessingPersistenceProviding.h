#pragma once

#include "library/AssetDateRecord.h"
#include "library/QueryService.h"

#include <QCoroTask>
#include <QList>

namespace glimmerdeck::processing {

// What the state machine stores about its runs.
class ProcessingPersistenceProviding {
public:
    virtual ~ProcessingPersistenceProviding() = default;
    // The asset ids with an "asset_dates" row; unavailable (never a partial set) when the read fails.
    virtual QCoro::Task<library::PersistentIDCatalogSnapshot> assetDateCatalogSnapshot() = 0;
    // One row per record in "asset_dates". Throws the store's error, CancellationError when cancelled.
    virtual QCoro::Task<> recordAssetDates(QList<library::AssetDateRecord> records) = 0;
};

} // namespace glimmerdeck::processing
