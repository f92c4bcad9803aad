#pragma once

#include "library/QueryService.h"
#include "processing/SearchIndexCatalogSnapshot.h"

#include <QCoroTask>

namespace glimmerdeck::processing {

// What the search index and the cache database hold, as startup reconciliation compares it with the
// state machine's beliefs. Called on the main thread; neither operation fails: an unreadable
// catalogue shows as unavailable.
class SearchIndexCatalogProviding {
public:
    virtual ~SearchIndexCatalogProviding() = default;
    virtual QCoro::Task<SearchIndexCatalogSnapshot> catalogSnapshot() = 0;
    // The asset ids that have a content fingerprint.
    virtual QCoro::Task<library::PersistentIDCatalogSnapshot> fingerprintCatalogSnapshot() = 0;
};

} // namespace glimmerdeck::processing
