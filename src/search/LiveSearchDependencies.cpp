/*
 * Builds the engine's dependencies by wrapping the application's services in newly made providers,
 * which keep no service alive, and passing the shared pointers through as given.
 */
#include "search/LiveSearchDependencies.h"

#include "search/LiveDuplicateSignaturesProvider.h"
#include "search/LiveHiddenAssetsRepository.h"
#include "search/LiveSearchMetadataProvider.h"
#include "search/LiveSemanticSearchProvider.h"
#include "search/LiveVisualSearchProvider.h"

namespace glimmerdeck::search {

SearchEngine::Dependencies makeLiveSearchDependencies(const LiveSearchServices& services) {
    // The entries are matched by position, so their order must follow the declaration in
    // SearchEngine::Dependencies.
    return {
        std::make_shared<LiveSearchMetadataProvider>(services.ocr, services.queries, services.contexts),
        std::make_shared<LiveSemanticSearchProvider>(services.semanticSearch),
        std::make_shared<LiveVisualSearchProvider>(services.siglip, services.store),
        std::make_shared<LiveHiddenAssetsRepository>(services.cache),
        services.lowOCRBackfill,
        services.interactiveSearchLeases,
        std::make_shared<LiveDuplicateSignaturesProvider>(services.cache),
        services.launchTiming,
    };
}

} // namespace glimmerdeck::search
