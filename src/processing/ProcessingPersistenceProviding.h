#pragma once

#include "library/AssetDateRecord.h"

#include <QCoroTask>
#include <QList>

namespace glimmerdeck::processing {

// What the state machine stores about its runs.
class ProcessingPersistenceProviding {
public:
    virtual ~ProcessingPersistenceProviding() = default;
    // One row per record in "asset_dates". Throws the store's error, CancellationError when cancelled.
    virtual QCoro::Task<> recordAssetDates(QList<library::AssetDateRecord> records) = 0;
};

} // namespace glimmerdeck::processing
