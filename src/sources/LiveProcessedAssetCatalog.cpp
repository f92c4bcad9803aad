#include "sources/LiveProcessedAssetCatalog.h"

#include "library/QueryService.h"

namespace glimmerdeck::sources {

LiveProcessedAssetCatalog::LiveProcessedAssetCatalog(std::shared_ptr<library::QueryService> queries)
    : m_queries(std::move(queries)) {}

QCoro::Task<QSet<QString>> LiveProcessedAssetCatalog::processedAssetIDs() {
    // The service, not this catalog, is kept alive across the read.
    const std::shared_ptr<library::QueryService> queries = m_queries;
    co_return (co_await queries->getProcessedAssetIDs()).ids;
}

} // namespace glimmerdeck::sources
