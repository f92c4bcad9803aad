/*
 * Binds the load, store and remove callbacks to one cache table, with the asset id as the row key.
 */
#include "descriptions/VisualDescriptionRecordStore.h"

#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"

namespace glimmerdeck::descriptions {

using library::LowOCRVisualDescriptionRecord;
using library::QueryService;

void useCacheStoreForRecords(LowOCRVisualDescriptionDependencies& dependencies, library::SQLiteCacheService& cache) {
    // The callbacks are kept after this call returns, so they capture a copy of this non-owning
    // pointer.
    library::SQLiteCacheService* const store = &cache;
    dependencies.loadRecord = [store](QString assetId) {
        return store->getCodableValue<LowOCRVisualDescriptionRecord>(std::move(assetId), QueryService::descriptionTable);
    };
    // The cache call takes the value first and the key second, the reverse of the callback's own
    // order.
    dependencies.storeRecord = [store](QString assetId, LowOCRVisualDescriptionRecord record) {
        return store->setCodableValue(std::move(record), std::move(assetId), QueryService::descriptionTable);
    };
    dependencies.removeRecord = [store](QString assetId) { return store->deleteValue(std::move(assetId), QueryService::descriptionTable); };
}

} // namespace glimmerdeck::descriptions
