/*
 * Builds one graph of long-lived services and hands parts of it to the shared slots that other
 * layers read. The constructor runs the install steps in dependency order: vectors and semantic
 * search, visual descriptions and queries, photos, thumbnails, then model readiness, which borrows
 * from the earlier steps. Much of the wiring is by raw pointer or reference, which holds because
 * the single instance is never deleted. Damage reports from the cache database and the vector
 * store meet in one relay that passes them to a replaceable handler on the main thread. The
 * closing methods bundle the same instances for search and processing.
 */
#include "app/SharedServices.h"

#include "analysis/ImageCacheService.h"
#include "analysis/OCRService.h"
#include "analysis/OCRTextRecognitionCache.h"
#include "analysis/SQLiteOCRTextCache.h"
#include "analysis/SigLIP2EmbeddingService.h"
#include "analysis/SigLIP2ModelSource.h"
#include "app/LiveScreenshotThumbnailImageCache.h"
#include "core/AppPaths.h"
#include "core/AsyncKit.h"
#include "core/LaunchTiming.h"
#include "core/ModelInferenceCoordinator.h"
#include "core/NotificationCenter.h"
#include "core/Settings.h"
#include "descriptions/LiveVisualDescriptionDependencies.h"
#include "descriptions/LiveVisualDescriptionProviders.h"
#include "descriptions/LowOCRVisualDescriptionService.h"
#include "descriptions/LowOCRVisualModelArtifacts.h"
#include "library/ModelDownloadTracker.h"
#include "library/PhotosLibraryService.h"
#include "library/ImageLoadingContext.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"
#include "library/SQLiteRepositories.h"
#include "logging/AppLogger.h"
#include "logging/FileUtils.h"
#include "models/ModelManifest.h"
#include "engines/inference/ModelConverter.h"
#include "models/ModelArtifactDownloader.h"
#include "models/ModelHub.h"
#include "models/ModelInstaller.h"
#include "models/ModelReadinessService.h"
#include "models/ModelSources.h"
#include "platform/imagesource/ImageSource.h"
#include "platform/memorypressure/LiveMemoryPressureSource.h"
#include "platform/photos/FreedesktopThumbnailCache.h"
#include "platform/photos/LivePhotoAssetProvider.h"
#include "platform/photos/PhotoLibraryFolder.h"
#include "processing/CacheReuseProvider.h"
#include "processing/LiveCacheReuseParts.h"
#include "processing/LiveProcessingResources.h"
#include "search/RelatedScreenshotsService.h"
#include "sources/LiveStartupBrowseReader.h"
#include "sources/PhotosProviderLibraryService.h"
#include "sources/ScreenshotContextService.h"
#include "vectors/CacheEmbeddingBookkeeping.h"
#include "vectors/ChromaEmbeddingStore.h"
#include "vectors/SemanticSearchService.h"

#include <QDir>
#include <QFile>

namespace glimmerdeck::app {

namespace {

// The readiness service's launch phases are the shell's phases of the same names.
LaunchPhase launchPhaseOf(models::ModelReadinessService::LaunchPhase phase) {
    // There is no default label, so a compiler can warn when a new phase is added without a
    // mapping here.
    switch (phase) {
    case models::ModelReadinessService::LaunchPhase::searchReadinessFlag: return LaunchPhase::searchReadinessFlag;
    case models::ModelReadinessService::LaunchPhase::qwenPreloadEnd: return LaunchPhase::qwenPreloadEnd;
    case models::ModelReadinessService::LaunchPhase::siglipPreloadEnd: return LaunchPhase::siglipPreloadEnd;
    }
    // Reached only by a value outside the named phases; it gives the function a defined result on
    // that path too.
    return LaunchPhase::searchReadinessFlag;
}

// Each call makes a separate object and looks up the manifest in effect for the data folder again,
// so callers share the rules for choosing models but not an instance.
std::shared_ptr<models::ModelSources> makeModelSources() {
    return std::make_shared<models::ModelSources>(FileUtils::sharedPointer(), std::nullopt,
                                                  models::ModelManifest::inEffect(AppPaths::fromEnvironment().dataDir()));
}

// One downloader for every model: its transfers run one after another on its thread. Plain http is
// accepted to 127.0.0.1 only, for a hub mirrored on this machine; every file is proven by its digest.
std::shared_ptr<models::ModelArtifactDownloader> modelDownloader() {
    // A function-local static is initialised once, even if threads race to it. The visual
    // artifacts and the model installer both receive this instance, which is what keeps their
    // transfers in a single queue.
    static const auto downloader = std::make_shared<models::ModelArtifactDownloader>(
        FileUtils::sharedPointer(), models::ModelArtifactDownloader::Configuration{.allowLoopbackHttp = true});
    return downloader;
}

} // namespace

// Only the first call's environment is used. A later call with other settings, another clock or
// other launch timing gets the existing services, and its argument is ignored.
SharedServices& SharedServices::install(const Environment& environment) {
    // Never destroyed: workers may still use the services while the process leaves.
    static SharedServices* const services = new SharedServices(environment);
    return *services;
}

// Members are initialised in the header's declaration order, not the order written here. The
// connectivity object is built from the reachability reference, so that reference must stay
// declared before it. The smart pointers not listed here start out null and are filled by the
// install steps below.
SharedServices::SharedServices(const Environment& environment)
    : m_settings(environment.settings), m_clock(environment.clock), m_cache(library::SQLiteCacheService::shared()),
      m_ocr(OCRService::shared()), m_siglip(SigLIP2EmbeddingService::shared()),
      m_networkReachability(NetworkReachabilityService::shared()),
      m_networkConnectivity(std::make_shared<LiveNetworkConnectivity>(m_networkReachability)) {
    // The observer holds the relay by shared pointer rather than the whole object, and drops the
    // string it is given, since the report only needs to say which store was damaged.
    m_cache.setDamageObserver([relay = m_storeDamage](const QString&) {
        StoreDamageRelay::report(relay, processing::ScreenshotStateMachine::DamagedStore::cacheDatabase);
    });
    // The order matters: visual descriptions dereference semantic search, and model readiness
    // takes pointers to both semantic search and the description set-up. Moving a step ahead of
    // one it depends on would dereference or pass on a null pointer.
    installVectorsAndSearch();
    installVisualDescriptions();
    installPhotosLibrary();
    installThumbnailCache();
    installModelReadiness(environment.launchTiming);
}

// May be called again to replace the handler, or with an empty function to stop delivery. The
// mutex is the one a report takes when it reads the handler.
void SharedServices::setStoreDamageHandler(StoreDamageHandler handler) {
    std::lock_guard lock(m_storeDamage->mutex);
    m_storeDamage->handler = std::move(handler);
}

// The handler is looked up when the posted task runs, not when the damage is reported. One
// installed in between therefore still receives the report, while a report that finds none
// installed is dropped.
void SharedServices::StoreDamageRelay::report(const std::shared_ptr<StoreDamageRelay>& relay,
                                              processing::ScreenshotStateMachine::DamagedStore store) {
    Executor::mainThread().post([relay, store] {
        StoreDamageHandler handler;
        {
            // The handler is copied under the lock and called after it is released. Calling it
            // while locked would deadlock a handler that itself sets a new one, as the mutex is
            // not recursive.
            std::lock_guard lock(relay->mutex);
            handler = relay->handler;
        }
        if (handler) handler(store);
    });
}

// Creates the vector store first, then semantic search on top of it, then gives both to related
// screenshots. Some callbacks capture this object and read its members when they run. The
// visual-description lookup depends on that: the query service is still null here, so copying its
// pointer now would capture null.
void SharedServices::installVectorsAndSearch() {
    ChromaEmbeddingStore::Dependencies store;
    store.persistentPath = QDir(FileUtils::shared().applicationSupportDirectory()).filePath(QStringLiteral("chroma_data"));
    store.bookkeeping = std::make_shared<CacheEmbeddingBookkeeping>(m_cache);
    store.prepareFolder = [](const QString& folder) {
        // An existing folder counts as success for mkpath, so this throws only when the folder is
        // missing and cannot be made. The backup exclusion then has a folder to act on.
        if (!QDir().mkpath(folder)) throw std::runtime_error("The vector store's folder cannot be created");
        FileUtils::shared().ensureDirectoryExcludedFromBackup(folder);
    };
    store.clock = m_clock;
    // Repairs of the vector store go through the same relay as cache damage and differ only in the
    // store they name.
    store.onRepaired = [relay = m_storeDamage](const QString&) {
        StoreDamageRelay::report(relay, processing::ScreenshotStateMachine::DamagedStore::vectorStore);
    };
    m_embeddingStore = std::make_unique<ChromaEmbeddingStore>(std::move(store));

    TextEmbeddingProcessor::Configuration model;
    // The expected size comes from the model sources, and so follows the manifest in effect
    // instead of a number fixed here.
    model.expectedModelFileSize = makeModelSources()->textEmbeddingFileSize();
    SemanticSearchService::Dependencies semantic;
    semantic.inferenceCoordinator = &ModelInferenceCoordinator::shared();
    // Borrowed, not owned. The store is declared before semantic search in the class, so it would
    // also be destroyed after it if this object were ever torn down.
    semantic.store = m_embeddingStore.get();
    semantic.processor = std::make_shared<TextEmbeddingProcessor>(model, AppPaths::fromEnvironment());
    semantic.settings = m_settings;
    // The cache store serves any thread; recognition runs where the text-recognition service lives.
    semantic.cachedText = [texts = std::make_shared<SQLiteOCRTextCache>(m_cache)](QString assetId) {
        return texts->readText(std::move(assetId));
    };
    semantic.ensureTextForAsset = [this](library::ScreenshotSource screenshot) -> QCoro::Task<> {
        // The recognition service is used inside a task started on the main thread, and the
        // caller's coroutine waits for that task. The screenshot is captured by value, so the task
        // does not depend on the caller's copy.
        auto recognition = runOn(Executor::mainThread(), [this, screenshot]() -> QCoro::Task<> {
            co_await m_ocr.recognizeAndCacheIfNeeded(screenshot);
        });
        co_await std::move(recognition);
    };
    // The query service is made after semantic search but before any query can run.
    semantic.cachedVisualDescription = [this](QString assetId) { return m_queryService->getCachedInfo(std::move(assetId)); };
    semantic.beginDownload = [](QString name) { library::ModelDownloadTracker::shared().beginDownload(name); };
    semantic.finishDownload = [](QString name) { library::ModelDownloadTracker::shared().finishDownload(name); };
    semantic.updateLoadProgress = [](QString service, double fraction) {
        // Readiness is installed last, so progress can be reported while there is no service to
        // take it. Such an update is skipped; the fraction is not kept for later.
        if (const auto readiness = models::ModelReadinessService::shared())
            readiness->updateLoadProgress(service, std::nullopt, fraction);
    };
    m_semanticSearch = std::make_unique<SemanticSearchService>(std::move(semantic));

    // Both pointers are borrowed from this object, so this has to come after the two services
    // above exist.
    search::RelatedScreenshotsService::setSharedDependencies({.store = m_embeddingStore.get(),
                                                              .semanticSearch = m_semanticSearch.get()});
}

// Needs semantic search to exist already. It also creates the query service, and until that is
// done the visual-description callback given to semantic search must not run.
void SharedServices::installVisualDescriptions() {
    // This one artifacts object goes to the description service's dependencies here and to the
    // model set-up below, so both work with the same downloader, manifest and hub base.
    m_visualArtifacts = std::make_shared<descriptions::LowOCRVisualModelArtifacts>(
        descriptions::LowOCRVisualModelArtifacts::Dependencies{
            .fileUtils = FileUtils::sharedPointer(),
            .downloader = modelDownloader(),
            .manifest = models::ModelManifest::inEffect(AppPaths::fromEnvironment().dataDir()),
            .hubBase = descriptions::LowOCRVisualModelArtifacts::configuredHubBase(*m_settings,
                                                                                   models::ModelManifest::inEffect(AppPaths::fromEnvironment().dataDir())),
            .willReadChunk = {},
        });
    // The dependencies are set before the shared service is fetched below; the adapters at the end
    // of this method are then built on that fetched instance.
    descriptions::LowOCRVisualDescriptionService::setSharedDependencies(
        descriptions::makeLiveVisualDescriptionDependencies({
            .cache = m_cache,
            .ocr = m_ocr,
            .semanticSearch = *m_semanticSearch,
            .siglip = m_siglip,
            .artifacts = m_visualArtifacts,
            .paths = AppPaths::fromEnvironment(),
            .clock = m_clock,
        }));
    m_visualDescriptions = descriptions::LowOCRVisualDescriptionService::shared();
    m_queryService = std::make_unique<library::QueryService>(
        m_cache, library::QueryService::Services{std::make_shared<OCRTextRecognitionCache>(m_ocr),
                                                 sources::ScreenshotContextService::shared(), m_visualDescriptions});
    // The lifecycle, the search leases, the backfill and the set-up all wrap the same description
    // service, so what one of them asks of it concerns the instance the others use.
    m_coreProcessingLifecycle = std::make_shared<descriptions::LiveCoreProcessingLifecycle>(m_visualDescriptions);
    m_interactiveSearchLeases = std::make_shared<descriptions::LiveInteractiveSearchLeaseProvider>(m_visualDescriptions);
    m_lowOCRBackfill = std::make_shared<descriptions::LiveLowOCRBackfillScheduler>(m_visualDescriptions);
    m_visualDescriptionSetup =
        std::make_unique<descriptions::LiveVisualDescriptionSetup>(m_visualArtifacts, m_visualDescriptions);
}

// The asset provider is made first because the library service and the start-up reader both share
// it. The reader's cache pointer uses the aliasing constructor with an empty owner: it points at
// the cache but counts no references, so releasing it deletes nothing.
void SharedServices::installPhotosLibrary() {
    // Platform layers do not use each other: the provider decodes through the image-source layer here.
    m_photoAssetProvider = std::make_shared<platform::LivePhotoAssetProvider>(
        platform::PhotoLibraryFolder::fromSettings(*m_settings).path(),
        platform::FreedesktopThumbnailCache::defaultFolder(), [](const QByteArray& data, int maxPixelSize) {
            return platform::ImageSource::fromData(data).createThumbnail(maxPixelSize, true);
        });
    // Connectivity is captured as a shared pointer and asked at each call, so the library sees the
    // current network state instead of the state at launch.
    m_photosLibrary = std::make_shared<sources::PhotosProviderLibraryService>(sources::PhotosProviderLibraryService::Dependencies{
        .provider = m_photoAssetProvider,
        .clock = m_clock,
        .settings = m_settings,
        .isNetworkConnected = [connectivity = m_networkConnectivity] { return connectivity->isOnline(); },
    });
    // Publishes the same instance that photosLibrary() returns, so code using the shared slot and
    // code using the accessor reach one library.
    library::PhotosLibraryService::setShared(m_photosLibrary);
    // The cache store is never destroyed; the reader only borrows it.
    m_startupBrowse = std::make_shared<sources::LiveStartupBrowseReader>(
        std::shared_ptr<library::SQLiteCacheService>(std::shared_ptr<void>(), &m_cache),
        sources::LiveStartupBrowseReader::liveAccessiblePhotos(m_photoAssetProvider), m_clock);
}

// Builds the log sinks first, then moves them into the pressure source, whose ownership passes to
// the cache. No member keeps the cache; it is reached through its shared slot.
void SharedServices::installThumbnailCache() {
    platform::LiveMemoryPressureSource::Log log{
        [](const QString& line) { AppLogger::info(line, AppLogger::Category::appLifecycle); },
        [](const QString& line) { AppLogger::warning(line, AppLogger::Category::appLifecycle); },
    };
    library::ScreenshotThumbnailImageCache::setShared(std::make_shared<LiveScreenshotThumbnailImageCache>(
        std::make_unique<platform::LiveMemoryPressureSource>(m_clock, *m_settings, std::move(log))));
}

// Runs last because it passes raw pointers to semantic search and the description set-up. The
// launch-phase callback keeps a reference to the timing object, which must therefore outlive every
// preload that could still report a phase.
void SharedServices::installModelReadiness(LaunchTiming& launchTiming) {
    models::ModelReadinessService::setSharedDependencies({
        .settings = m_settings,
        .clock = m_clock,
        .notificationCenter = &NotificationCenter::defaultCenter(),
        .downloadTracker = &library::ModelDownloadTracker::shared(),
        .sources = makeModelSources(),
        .installer = std::make_shared<models::ModelInstaller>(models::ModelInstaller::Dependencies{
            .fileUtils = FileUtils::sharedPointer(),
            .downloader = modelDownloader(),
            .manifest = models::ModelManifest::inEffect(AppPaths::fromEnvironment().dataDir()),
            .hubOrigin = models::ModelHub::configuredOrigin(*m_settings),
            .convertSigLIP2 =
                [](const QString& checkpoint, const QString& target) {
                    // The converter takes byte strings, so each path is encoded the way Qt encodes
                    // file names. A plain Latin-1 conversion would lose characters outside that
                    // set and name a different file.
                    inference::ModelConverter::convertSigLIP2(QFile::encodeName(checkpoint).toStdString(),
                                                              QFile::encodeName(target).toStdString());
                },
        }),
        .textModel = m_semanticSearch.get(),
        .visualDescription = m_visualDescriptionSetup.get(),
        .checkVisualEncoderAvailability = models::ModelReadinessService::siglip2Availability(m_siglip),
        .prepareSigLIP2Artifacts = {},
        .markLaunchPhase =
            [&launchTiming](models::ModelReadinessService::LaunchPhase phase) {
                launchTiming.mark(launchPhaseOf(phase), std::nullopt);
            },
    });
    // Fetched after the dependencies are set, so that modelReadiness() returns the service built
    // on them.
    m_modelReadiness = models::ModelReadinessService::shared();
}

// Most fields are references to services owned elsewhere, so the bundle must not outlive them;
// they last as long as the process. The timing object is the exception: it is passed in and moved
// into the bundle.
search::LiveSearchServices SharedServices::searchServices(std::shared_ptr<LaunchTimingMarking> launchTiming) const {
    return {
        .ocr = m_ocr,
        .queries = *m_queryService,
        .contexts = *sources::ScreenshotContextService::shared(),
        .semanticSearch = *m_semanticSearch,
        .siglip = m_siglip,
        .store = *m_embeddingStore,
        .cache = m_cache,
        .launchTiming = std::move(launchTiming),
        .lowOCRBackfill = m_lowOCRBackfill,
        .interactiveSearchLeases = m_interactiveSearchLeases,
    };
}

processing::LiveProcessingServices SharedServices::processingServices() const {
    using namespace processing;
    // A new reuse provider is made on each call, but its parts work over the same cache, vector
    // store and semantic search as the rest of the bundle.
    auto reuse = std::make_shared<CacheReuseProvider>(
        std::make_shared<LiveCacheReuseFingerprintMatcher>(library::SQLitePhotosRepository::shared()),
        std::make_shared<LiveCacheReuseSQLiteCloner>(m_cache, m_ocr),
        std::make_shared<LiveCacheReuseEmbeddingCloner>(*m_embeddingStore),
        std::make_shared<LiveCacheReuseAssetRegistrar>(*m_semanticSearch));
    // The online and model-artifact checks are functions, not stored answers. Each call asks
    // again, so a pipeline built before a model was installed is not tied to the answer from that
    // time.
    return {
        .query = *m_queryService,
        .ocr = m_ocr,
        .semanticSearch = *m_semanticSearch,
        .siglip = m_siglip,
        .embeddingStore = *m_embeddingStore,
        .cache = m_cache,
        .imageLoading = library::ImageLoadingContext::shared(),
        .settings = *m_settings,
        .isOnline = [connectivity = m_networkConnectivity] { return connectivity->isOnline(); },
        .siglipArtifactsResolve = [] { return SigLIP2ModelSource::resolveArtifacts().has_value(); },
        .cacheReuse = std::move(reuse),
        .customAssetFailures = nullptr,
        .coreProcessingLifecycle = m_coreProcessingLifecycle,
    };
}

// Each call returns a new manager over the same shared services, so two managers act on the same
// caches and models.
std::shared_ptr<processing::ProcessingResourceManaging> SharedServices::processingResources() const {
    return std::make_shared<processing::LiveProcessingResources>(ImageCacheService::shared(), m_visualDescriptions,
                                                                 *m_semanticSearch, m_siglip);
}

} // namespace glimmerdeck::app
