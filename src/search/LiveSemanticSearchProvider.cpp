/*
 * Passes text-embedding searches and asset registrations on to the semantic search service. Each
 * method returns the service's own task rather than awaiting it, so results and failures reach the
 * caller as that task delivers them.
 */
#include "search/LiveSemanticSearchProvider.h"

#include "vectors/SemanticSearchService.h"

namespace glimmerdeck::search {

LiveSemanticSearchProvider::LiveSemanticSearchProvider(SemanticSearchService& service) : m_service(service) {}

QCoro::Task<std::vector<library::ScreenshotSource>> LiveSemanticSearchProvider::search(QString query, std::int64_t count,
                                                                                       CancellationToken token) {
    // The query and token are this call's own copies, so they can be moved on; nothing here reads
    // them afterwards.
    return m_service.search(std::move(query), count, std::move(token));
}

QCoro::Task<std::vector<std::pair<library::ScreenshotSource, std::optional<float>>>>
LiveSemanticSearchProvider::searchWithDistances(QString query, std::int64_t count, CancellationToken token) {
    return m_service.searchWithDistances(std::move(query), count, std::move(token));
}

QCoro::Task<> LiveSemanticSearchProvider::registerAssets(QList<library::ScreenshotSource> assets) {
    return m_service.registerAssets(std::move(assets));
}

QCoro::Task<> LiveSemanticSearchProvider::replaceRegisteredAssets(QList<library::ScreenshotSource> assets) {
    return m_service.replaceRegisteredAssets(std::move(assets));
}

} // namespace glimmerdeck::search
