#pragma once

#include "sources/ProcessedAssetCataloging.h"

#include <memory>

namespace glimmerdeck::library {
class QueryService;
}

namespace glimmerdeck::sources {

// The processed markers the query service keeps in the cache store. A store that cannot be read
// answers the empty set (the query service logs the failure): nothing counts as processed from it.
class LiveProcessedAssetCatalog final : public ProcessedAssetCataloging {
public:
    explicit LiveProcessedAssetCatalog(std::shared_ptr<library::QueryService> queries);

    QCoro::Task<QSet<QString>> processedAssetIDs() override;

private:
    std::shared_ptr<library::QueryService> m_queries;
};

} // namespace glimmerdeck::sources
