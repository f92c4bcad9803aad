#pragma once

#include "core/AppPaths.h"
#include "core/Clock.h"
#include "descriptions/LowOCRVisualDescriptionDependencies.h"

#include <memory>

namespace glimmerdeck {
class OCRService;
class SemanticSearchService;
class SigLIP2EmbeddingService;
} // namespace glimmerdeck
namespace glimmerdeck::library {
class SQLiteCacheService;
}

namespace glimmerdeck::descriptions {

class LowOCRVisualModelArtifacts;

// The application's services the live dependencies forward to; each must outlive the service.
struct LiveVisualDescriptionServices {
    library::SQLiteCacheService& cache;
    OCRService& ocr;                         // main thread
    SemanticSearchService& semanticSearch;
    SigLIP2EmbeddingService& siglip;         // main thread
    std::shared_ptr<LowOCRVisualModelArtifacts> artifacts; // main thread
    AppPaths paths;
    std::shared_ptr<Clock> clock = Clock::system();
};

// The description settings of this process: the worker request's prompts and generation options, the
// model files' signature and the acceptance policy.
std::shared_ptr<const VisualSettingsFingerprint> makeVisualSettingsFingerprint(const QString& artifactSignature);

// The shared service's dependencies: records in the cache store, recognised text, thumbnails, the
// model files, the worker beside the app's executable, the residency release before a run, the
// user-private temporary folder for workspaces, the app-wide notifications and re-embedding by semantic
// search.
LowOCRVisualDescriptionDependencies makeLiveVisualDescriptionDependencies(const LiveVisualDescriptionServices& services);

} // namespace glimmerdeck::descriptions
