#pragma once

#include "descriptions/LowOCRVisualDescriptionDependencies.h"

namespace glimmerdeck::library {
class SQLiteCacheService;
}

namespace glimmerdeck::descriptions {

// Sets the description service's record operations to rows of visual_description_cache in `cache`,
// one JSON record per asset id. `cache` must outlive the dependencies.
void useCacheStoreForRecords(LowOCRVisualDescriptionDependencies& dependencies, library::SQLiteCacheService& cache);

} // namespace glimmerdeck::descriptions
