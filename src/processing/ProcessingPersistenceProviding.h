#pragma once

#include "library/AssetDateRecord.h"
#include "library/QueryService.h"
#include "processing/ActiveProcessingCheckpoint.h"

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
    // The processing checkpoint's row: nothing when absent; a row that does not decode throws, as does
    // every failure of the store.
    virtual QCoro::Task<std::optional<ActiveProcessingCheckpoint>> loadCheckpoint() = 0;
    virtual QCoro::Task<> storeCheckpoint(ActiveProcessingCheckpoint checkpoint) = 0;
    virtual QCoro::Task<> removeCheckpoint() = 0;
    // Forgets every file recorded as failing for good (a data reset). Never throws.
    virtual QCoro::Task<> clearPermanentFailures() = 0;
};

} // namespace glimmerdeck::processing
