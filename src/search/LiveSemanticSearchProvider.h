/*
 * Puts the semantic search service behind the SemanticSearchProviding interface, so callers can
 * search and register assets while knowing only that interface.
 */
#pragma once

#include "search/SemanticSearchProviding.h"

namespace glimmerdeck {
// A declaration is enough for the reference held below, so including this header does not bring in
// the service's own.
class SemanticSearchService;
}

namespace glimmerdeck::search {

// Text-embedding search and registration on the semantic search service, which must outlive it.
class LiveSemanticSearchProvider final : public SemanticSearchProviding {
public:
    explicit LiveSemanticSearchProvider(SemanticSearchService& service);

    QCoro::Task<std::vector<library::ScreenshotSource>> search(QString query, std::int64_t count,
                                                               CancellationToken token) override;
    // The distance is optional, so callers must handle a match that has none.
    QCoro::Task<std::vector<std::pair<library::ScreenshotSource, std::optional<float>>>>
    searchWithDistances(QString query, std::int64_t count, CancellationToken token) override;
    QCoro::Task<> registerAssets(QList<library::ScreenshotSource> assets) override;
    QCoro::Task<> replaceRegisteredAssets(QList<library::ScreenshotSource> assets) override;

private:
    SemanticSearchService& m_service;
};

} // namespace glimmerdeck::search
