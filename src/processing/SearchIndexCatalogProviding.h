#pragma once

#include "library/QueryService.h"
#include "processing/SearchIndexCatalogSnapshot.h"

#include <QCoroTask>

namespace glimmerdeck::processing {

// What the search index and the cache database hold, as startup reconciliation compares it with the
// state machine's beliefs, and the one repair it makes there. Called on the main thread; no operation
// fails: an unreadable catalogue shows as unavailable, a marker that cannot be written as missing.
class SearchIndexCatalogProviding {
public:
    virtual ~SearchIndexCatalogProviding() = default;
    virtual QCoro::Task<SearchIndexCatalogSnapshot> catalogSnapshot() = 0;
    // The asset ids that have a content fingerprint.
    virtual QCoro::Task<library::PersistentIDCatalogSnapshot> fingerprintCatalogSnapshot() = 0;
    // Writes the processed marker of every id whose recognised text is cached; answers the ids written.
    virtual QCoro::Task<QSet<QString>> rebuildProcessingMarkers(QStringList assetIds) = 0;
};

} // namespace glimmerdeck::processing
