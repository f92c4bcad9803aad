#include "assistant/AssetDatesTable.h"

#include "library/SQLiteCacheService.h"

#include <exception>

namespace glimmerdeck::assistant {

QCoro::Task<CaptureDateMap> AssetDatesTable::read() {
    try {
        co_return co_await m_cache.readAssetDates();
    } catch (const std::exception&) {
        // A date the store cannot give is unknown; a call that needs it fails on its own check.
        co_return CaptureDateMap{};
    }
}

} // namespace glimmerdeck::assistant
