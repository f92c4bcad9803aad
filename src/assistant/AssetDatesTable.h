#pragma once

#include "assistant/CaptureDateMap.h"

#include <QCoroTask>

namespace glimmerdeck::library {
class SQLiteCacheService;
}

namespace glimmerdeck::assistant {

// The capture dates the cache database records (its asset_dates table), read afresh on every call.
class AssetDatesTable {
public:
    explicit AssetDatesTable(library::SQLiteCacheService& cache) : m_cache(cache) {}

    // Every row with an id and a date; an empty map when the database cannot be opened or read, so
    // that only record dates count then. Never throws.
    QCoro::Task<CaptureDateMap> read();

private:
    library::SQLiteCacheService& m_cache;
};

} // namespace glimmerdeck::assistant
