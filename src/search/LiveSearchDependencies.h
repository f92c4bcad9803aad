#pragma once

#include "search/SearchEngine.h"

#include <memory>

namespace glimmerdeck {
class ChromaEmbeddingStore;
class OCRService;
class SemanticSearchService;
class SigLIP2EmbeddingService;
} // namespace glimmerdeck
namespace glimmerdeck::library {
class QueryService;
class SQLiteCacheService;
} // namespace glimmerdeck::library
namespace glimmerdeck::sources {
class ScreenshotContextService;
}

namespace glimmerdeck::search {

// The application's services the live providers forward to; each must outlive the engine.
struct LiveSearchServices {
    OCRService& ocr;
    library::QueryService& queries;
    sources::ScreenshotContextService& contexts;
    SemanticSearchService& semanticSearch;
    SigLIP2EmbeddingService& siglip;
    ChromaEmbeddingStore& store;
    library::SQLiteCacheService& cache;
    std::shared_ptr<LaunchTimingMarking> launchTiming;
    // The visual-description service's side (it lives above search).
    std::shared_ptr<LowOCRBackfillScheduling> lowOCRBackfill;
    std::shared_ptr<InteractiveSearchLeaseProviding> interactiveSearchLeases;
};

// The engine's default dependencies: the live providers over those services.
SearchEngine::Dependencies makeLiveSearchDependencies(const LiveSearchServices& services);

} // namespace glimmerdeck::search
