/*
 * Builds the library side of the graph and hands its parts to the main windows. buildLibrary goes
 * from the work ledger and state machine to search, the screenshot library, its view models and
 * ingestion, and ends with the session that joins them. Each step uses objects made by earlier
 * ones, so the steps cannot be reordered freely. sceneDependencies later passes the same instances
 * to every scene model, so windows share one library state.
 */
#include "app/AppDependencies.h"

#include "app/desktop/PhotosFolderWatch.h"
#include "app/LiveThumbnailWarmUp.h"
#include "app/SharedServices.h"
#include "core/LaunchTiming.h"
#include "core/Settings.h"
#include "core/Unowned.h"
#include "descriptions/LowOCRVisualDescriptionService.h"
#include "library/PhotosLibraryService.h"
#include "library/SQLiteCacheService.h"
#include "models/ModelReadinessService.h"
#include "naming/ScreenshotRenamer.h"
#include "platform/photos/LivePhotoAssetProvider.h"
#include "platform/photos/PhotoLibraryFolder.h"
#include "processing/LiveCacheReuseParts.h"
#include "processing/LiveStateMachineDependencies.h"
#include "processing/ProcessingRetryController.h"
#include "processing/ScreenshotStateMachine.h"
#include "search/LiveSearchDependencies.h"
#include "search/SearchEngine.h"
#include "sources/ActiveWindowCaptureService.h"
#include "sources/IngestionCoordinator.h"
#include "sources/LibrarySession.h"
#include "sources/LiveProcessedAssetCatalog.h"
#include "sources/LiveStartupBrowseReader.h"
#include "sources/PhotosProviderLibraryService.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/images/ScreenshotThumbnailLoader.h"
#include "ui/models/FolderViewModel.h"
#include "ui/models/PhotoLibraryViewModel.h"
#include "ui/widgets/UIConstants.h"

namespace glimmerdeck::app {

// Runs once, from the constructor, after the shared services, maintenance, failure registry,
// renamer and notification service have been made; it dereferences several of them without a
// check.
void AppDependencies::buildLibrary() {
    using namespace processing;
    const auto& launchTiming = m_launchTiming;

    // The same ledger goes both to the live dependencies, by reference, and to the state machine,
    // as a shared_ptr. Two separate ledgers would let the two sides disagree about the work under
    // way.
    m_workLedger = std::make_shared<ScreenshotWorkLedger>();
    LiveProcessingServices processingServices = m_services->processingServices();
    // The registry belongs to this graph, so it is added to the local bundle before that is moved
    // into the state machine's dependencies below.
    processingServices.customAssetFailures = m_failureRegistry;
    // The photo library's name is read from the settings once, while the graph is built.
    LiveStateMachineServices machineServices{
        .settings = m_settings,
        .modelReadiness = m_services->modelReadiness(),
        .failureRegistry = m_failureRegistry,
        .maintenance = *m_maintenance,
        .resources = m_services->processingResources(),
        .network = m_services->networkConnectivity(),
        .finishedNotification = m_notificationService,
        .launchTiming = launchTiming,
        .photosLibraryName = platform::PhotoLibraryFolder::fromSettings(*m_settings).name(),
    };
    m_stateMachine = std::make_unique<ScreenshotStateMachine>(
        makeLiveStateMachineDependencies(std::move(processingServices), std::move(machineServices), *m_workLedger),
        m_workLedger,
        std::make_shared<ProcessingRetryController>(ProcessingRetryController::productionRetryDelays, m_clock),
        m_settings, m_clock);
    // Must follow the creation of the state machine: a QPointer made from a null pointer stays
    // null, and every damage report would then be dropped. The QPointer also lets the handler
    // outlive the machine, since it becomes null when the machine is destroyed and the call is
    // skipped.
    m_services->setStoreDamageHandler([machine = QPointer(m_stateMachine.get())](ScreenshotStateMachine::DamagedStore store) {
        if (machine) machine->handleStoreDamage(store);
    });

    m_searchEngine = std::make_unique<search::SearchEngine>(
        search::makeLiveSearchDependencies(m_services->searchServices(launchTiming)));

    sources::LibraryHooks hooks = m_screenshotRenamer->libraryHooks();
    // The renamer's other hooks stay as they are; this one is set here because it needs the visual
    // description service. Its parameters are taken by value so that they live in the coroutine
    // across the wait, where references to the caller's objects could dangle.
    hooks.moveRenameResults = [visual = m_services->visualDescriptions()](
                                  QString oldId, library::ScreenshotSource replacement,
                                  std::function<QCoro::Task<>()> rekey) -> QCoro::Task<> {
        // The captured service is read before the first wait only. Captures live in the closure
        // and not in the coroutine, so using one after co_await would need the closure to be still
        // alive.
        auto handling = visual->handleRename(std::move(oldId), std::move(replacement), std::move(rekey));
        co_await std::move(handling);
    };
    // Takes the hooks by move, so any change to them has to be made above. The state machine is
    // passed as a raw pointer and must outlive the library, which the order of the fields ensures.
    m_screenshotLibrary = std::make_unique<sources::ScreenshotLibrary>(
        m_stateMachine.get(),
        sources::ScreenshotLibrary::Dependencies{
            .settings = m_settings,
            .clock = m_clock,
            .photosLibrary = m_services->photosLibrary(),
            .persistence = unowned(m_services->cache()),
            .photosChangeObserver = m_services->photoAssetProvider(),
            .watchPhotosFolder = [provider = m_services->photoAssetProvider()] { return watchPhotosFolder(provider); },
            .windowContext = &sources::ActiveWindowCaptureService::shared(),
            .maintenance = m_maintenance,
            .launchTiming = launchTiming,
            .assetRegistrar = std::make_shared<LiveCacheReuseAssetRegistrar>(m_services->semanticSearch()),
            .hooks = std::move(hooks),
        });
    // The returned coordinator is not used here; the call is made for its effect on the library,
    // before the view models and the session are built over it.
    m_screenshotLibrary->photosImportCoordinator();
    m_photoLibraryViewModel = std::make_unique<ui::PhotoLibraryViewModel>(*m_screenshotLibrary);
    m_folderViewModel = std::make_unique<ui::FolderViewModel>(*m_screenshotLibrary);
    m_ingestionCoordinator = std::make_unique<sources::IngestionCoordinator>(
        *m_screenshotLibrary, sources::IngestionCoordinator::Dependencies{m_settings, m_clock, m_maintenance});

    // Kept in a local so that the session's browse and presentation roles are filled by the same
    // object.
    const auto startupBrowse = m_services->startupBrowse();
    // Comes last because it takes references to the library, state machine, search engine and
    // ingestion coordinator. The thumbnail size is worked out once, from the display scale at this
    // moment.
    m_librarySession = std::make_shared<sources::LibrarySession>(
        *m_screenshotLibrary, *m_stateMachine, *m_searchEngine, *m_ingestionCoordinator,
        sources::LibrarySession::Dependencies{
            .processedAssets = std::make_shared<sources::LiveProcessedAssetCatalog>(unowned(m_services->queryService())),
            .startupBrowse = startupBrowse,
            .startupPresentation = startupBrowse,
            .failureRegistry = m_failureRegistry,
            .semanticSearch = unowned(m_services->semanticSearch()),
            .launchTiming = launchTiming,
            .settings = m_settings,
            // The size a grid cell asks for on the screen the window opens on.
            .warmThumbnail = liveThumbnailWarmUp(ui::ScreenshotThumbnailLoader::targetPixelSize(ui::UIConstants::displayScale())),
        });
}

// Valid only after buildLibrary, since the search engine is dereferenced. The view models, engine,
// router and renamer are lent as raw pointers, so a scene model must not outlive this object. The
// notification callback captures its service as a shared_ptr and so keeps it alive by itself.
ui::MainWindowSceneModel::Dependencies AppDependencies::sceneDependencies() {
    return {
        .settings = m_settings,
        .photos = m_photoLibraryViewModel.get(),
        .folders = m_folderViewModel.get(),
        .searchEngine = m_searchEngine.get(),
        .commandRouter = m_appCommandRouter.get(),
        .hiddenAssets = m_searchEngine->dependencies().hiddenAssets,
        .launchTiming = m_launchTiming,
        .postScreenshotOpeningFailed =
            [notifications = m_notificationService](const QString& body) { notifications->postScreenshotOpeningFailed(body); },
        .thumbnails = library::ScreenshotThumbnailImageCache::shared(),
        .maintenance = m_maintenance,
        .processingStats = m_processingStats,
        .photosLibrary = m_services->photosLibrary(),
        .renamer = m_screenshotRenamer.get(),
    };
}

} // namespace glimmerdeck::app
