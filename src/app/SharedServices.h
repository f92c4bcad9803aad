#pragma once

#include "app/desktop/LiveNetworkConnectivity.h"
#include "app/desktop/NetworkReachabilityService.h"
#include "processing/LiveProcessingDependencies.h"
#include "processing/ScreenshotStateMachine.h"
#include "search/LiveSearchDependencies.h"

#include <functional>
#include <memory>
#include <mutex>

namespace glimmerdeck {
class ChromaEmbeddingStore;
class Clock;
class LaunchTiming;
class OCRService;
class SemanticSearchService;
class Settings;
class SigLIP2EmbeddingService;
} // namespace glimmerdeck
namespace glimmerdeck::descriptions {
class LowOCRVisualDescriptionService;
class LowOCRVisualModelArtifacts;
} // namespace glimmerdeck::descriptions
namespace glimmerdeck::library {
class QueryService;
class SQLiteCacheService;
} // namespace glimmerdeck::library
namespace glimmerdeck::models {
class ModelReadinessService;
class VisualDescriptionSetup;
} // namespace glimmerdeck::models
namespace glimmerdeck::platform {
class LivePhotoAssetProvider;
}
namespace glimmerdeck::processing {
class CoreProcessingLifecycle;
class ProcessingResourceManaging;
} // namespace glimmerdeck::processing
namespace glimmerdeck::sources {
class LiveStartupBrowseReader;
class PhotosProviderLibraryService;
} // namespace glimmerdeck::sources

namespace glimmerdeck::app {

// The process-wide single instances, made live and installed where their owners fetch them: the
// cache store, text recognition, SigLIP 2, the vector store, semantic search, the query service, the
// visual descriptions (with the search's leases and backfill, the pipeline's core-processing window
// and the readiness service's model set-up), related screenshots, the start-up snapshot reader, the
// folder-backed photo library as the shared Photos service, the thumbnail cache, network reachability
// and model readiness.
// Every folder comes from the environment's XDG folders and the settings.
//
// Made once, on the main thread, before the composition root builds its graph, and never destroyed:
// workers may still use these services while the process leaves.
class SharedServices {
public:
    struct Environment {
        std::shared_ptr<Settings> settings; // the app's standard defaults
        std::shared_ptr<Clock> clock;
        LaunchTiming& launchTiming; // marks the model preloads; must live as long as the process
    };

    // Builds and installs the services at the first call; later calls answer the same ones.
    static SharedServices& install(const Environment& environment);

    SharedServices(const SharedServices&) = delete;
    SharedServices& operator=(const SharedServices&) = delete;

    library::SQLiteCacheService& cache() const { return m_cache; }
    OCRService& ocr() const { return m_ocr; }
    SigLIP2EmbeddingService& siglip() const { return m_siglip; }
    ChromaEmbeddingStore& embeddingStore() const { return *m_embeddingStore; }
    SemanticSearchService& semanticSearch() const { return *m_semanticSearch; }
    library::QueryService& queryService() const { return *m_queryService; }
    const std::shared_ptr<descriptions::LowOCRVisualDescriptionService>& visualDescriptions() const {
        return m_visualDescriptions;
    }
    // The window the processing pipeline opens around its core work.
    const std::shared_ptr<processing::CoreProcessingLifecycle>& coreProcessingLifecycle() const {
        return m_coreProcessingLifecycle;
    }
    // The start-up snapshot's reader, which also stores the presentation.
    const std::shared_ptr<sources::LiveStartupBrowseReader>& startupBrowse() const { return m_startupBrowse; }
    const std::shared_ptr<platform::LivePhotoAssetProvider>& photoAssetProvider() const { return m_photoAssetProvider; }
    const std::shared_ptr<sources::PhotosProviderLibraryService>& photosLibrary() const { return m_photosLibrary; }
    NetworkReachabilityService& networkReachability() const { return m_networkReachability; }
    const std::shared_ptr<LiveNetworkConnectivity>& networkConnectivity() const { return m_networkConnectivity; }
    const std::shared_ptr<models::ModelReadinessService>& modelReadiness() const { return m_modelReadiness; }

    // Where the stores' reports of damage they repaired go, on the main thread (the app's state
    // machine, once it is made); reports before that find the new stores at the state machine's start.
    using StoreDamageHandler = std::function<void(processing::ScreenshotStateMachine::DamagedStore)>;
    void setStoreDamageHandler(StoreDamageHandler handler);

    // The search engine's live services over these, marking launch phases on `launchTiming`.
    search::LiveSearchServices searchServices(std::shared_ptr<LaunchTimingMarking> launchTiming) const;
    // The processing pipeline's services over these, online while the network is reachable, with
    // duplicate reuse over the cache store, the vector store and semantic search. The failure record
    // is left empty: the state machine's bundle fills it with its own registry.
    processing::LiveProcessingServices processingServices() const;
    // What the pipeline pauses and releases around its work: the image cache, the visual descriptions
    // and both models.
    std::shared_ptr<processing::ProcessingResourceManaging> processingResources() const;

private:
    explicit SharedServices(const Environment& environment);

    void installVectorsAndSearch();
    void installVisualDescriptions();
    void installPhotosLibrary();
    // The thumbnail cache, trimmed under the system's memory pressure.
    void installThumbnailCache();
    void installModelReadiness(LaunchTiming& launchTiming);

    struct StoreDamageRelay {
        std::mutex mutex;
        StoreDamageHandler handler;
        // Any thread: hands the report to the main thread.
        static void report(const std::shared_ptr<StoreDamageRelay>& relay, processing::ScreenshotStateMachine::DamagedStore store);
    };

    const std::shared_ptr<Settings> m_settings;
    const std::shared_ptr<Clock> m_clock;
    const std::shared_ptr<StoreDamageRelay> m_storeDamage = std::make_shared<StoreDamageRelay>();
    library::SQLiteCacheService& m_cache;
    OCRService& m_ocr;
    SigLIP2EmbeddingService& m_siglip;
    std::unique_ptr<ChromaEmbeddingStore> m_embeddingStore;
    std::unique_ptr<SemanticSearchService> m_semanticSearch;
    std::shared_ptr<descriptions::LowOCRVisualModelArtifacts> m_visualArtifacts;
    std::shared_ptr<descriptions::LowOCRVisualDescriptionService> m_visualDescriptions;
    std::unique_ptr<library::QueryService> m_queryService;
    std::shared_ptr<processing::CoreProcessingLifecycle> m_coreProcessingLifecycle;
    std::shared_ptr<search::InteractiveSearchLeaseProviding> m_interactiveSearchLeases;
    std::shared_ptr<search::LowOCRBackfillScheduling> m_lowOCRBackfill;
    std::shared_ptr<sources::LiveStartupBrowseReader> m_startupBrowse;
    std::shared_ptr<platform::LivePhotoAssetProvider> m_photoAssetProvider;
    std::shared_ptr<sources::PhotosProviderLibraryService> m_photosLibrary;
    NetworkReachabilityService& m_networkReachability;
    std::shared_ptr<LiveNetworkConnectivity> m_networkConnectivity;
    std::unique_ptr<models::VisualDescriptionSetup> m_visualDescriptionSetup;
    std::shared_ptr<models::ModelReadinessService> m_modelReadiness;
};

} // namespace glimmerdeck::app
