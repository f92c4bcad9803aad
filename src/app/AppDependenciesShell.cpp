/*
 * Joins the long-lived services into the assistant server, the app shell, the root view and the
 * onboarding view, mostly through structs of pointers and callbacks. The assistant step has to run
 * before the shell step, because the shell's stop callback copies the server controller's pointer
 * as it stands then. The root view's struct is filled after the shell step for the same reason: it
 * copies the clipboard capture pointer. Scenes, content and onboarding views are made later, when
 * the factories in that struct are called. Many callbacks hold raw pointers or this object itself,
 * so they must not be called after their targets are gone.
 */
#include "app/AppDependencies.h"

#include "analysis/OCRTextRecognitionCache.h"
#include "app/lifecycle/LaunchCoordinator.h"
#include "app/lifecycle/LiveStoreResetHooks.h"
#include "app/lifecycle/QuitConfirmation.h"
#include "app/lifecycle/QuitCoordinator.h"
#include "app/lifecycle/SupportFilesRemoval.h"
#include "app/LivePhotosAuthorizationController.h"
#include "app/SharedServices.h"
#include "app/shell/AppShell.h"
#include "app/shell/LiveAppShellLibrary.h"
#include "app/shell/ModelDownloadStatus.h"
#include "app/windows/MainWindowCoordinator.h"
#include "assistant/LiveScreenshotClipboardWriter.h"
#include "assistant/LiveScreenshotContextHistoryProvider.h"
#include "assistant/LiveScreenshotImageProvider.h"
#include "assistant/LiveScreenshotLibraryProvider.h"
#include "assistant/LiveScreenshotMetadataProvider.h"
#include "assistant/LiveScreenshotRelatedProvider.h"
#include "assistant/LiveScreenshotSearchStatusProvider.h"
#include "assistant/MCPProtocolSession.h"
#include "assistant/NetworkDiscoveryManager.h"
#include "assistant/ScreenshotService.h"
#include "assistant/ServerController.h"
#include "core/Unowned.h"
#include "descriptions/LowOCRVisualDescriptionService.h"
#include "library/DataResets.h"
#include "library/LibraryMaintenanceService.h"
#include "library/PhotosLibraryService.h"
#include "library/SQLiteCacheService.h"
#include "logging/AsyncLogFileWriter.h"
#include "logging/FileUtils.h"
#include "logging/LoggingConfig.h"
#include "models/ModelReadinessService.h"
#include "platform/notifications/LiveNotificationPoster.h"
#include "platform/photos/PhotoLibraryFolder.h"
#include "processing/ScreenshotStateMachine.h"
#include "search/RelatedScreenshotsService.h"
#include "search/SearchEngine.h"
#include "sources/ActiveWindowCaptureService.h"
#include "sources/AppleScriptGlobalGuard.h"
#include "sources/ClipboardImageCaptureService.h"
#include "sources/LibrarySession.h"
#include "sources/ScreenshotContextService.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/onboarding/InlineNotificationToggle.h"
#include "ui/onboarding/OnboardingService.h"
#include "ui/onboarding/OnboardingView.h"
#include "vectors/ChromaEmbeddingStore.h"

#include <QDir>

namespace glimmerdeck::app {

// The library, session, search engine and navigation coordinator are dereferenced here, so all
// four must exist already. The screenshot service comes first because the server's tool list is
// made from it.
void AppDependencies::buildAssistant(const Environment& environment) {
    using namespace assistant;
    m_screenshotService = std::make_shared<ScreenshotService>(ScreenshotService::Dependencies{
        .library = std::make_shared<LiveScreenshotLibraryProvider>(*m_screenshotLibrary, *m_librarySession,
                                                                   *m_searchEngine),
        .opening = unowned<ScreenshotOpening>(*m_navigationCoordinator),
        .searchStatus = std::make_shared<LiveScreenshotSearchStatusProvider>(m_services->semanticSearch(), m_services->siglip(),
                                                                             m_services->embeddingStore()),
        .metadata = std::make_shared<LiveScreenshotMetadataProvider>(
            m_services->ocr(), m_services->queryService(), *sources::ScreenshotContextService::shared(), AssetDatesTable(m_services->cache())),
        .related = std::make_shared<LiveScreenshotRelatedProvider>(*search::RelatedScreenshotsService::shared(),
                                                                   m_services->embeddingStore()),
        .contextHistory = std::make_shared<LiveScreenshotContextHistoryProvider>(),
        .images = std::make_shared<LiveScreenshotImageProvider>(),
        .clipboard = std::make_shared<LiveScreenshotClipboardWriter>(),
        .clock = m_clock,
    });

    // A factory rather than one manager: each call returns a new manager with default options,
    // owned by the caller.
    auto makeDiscoveryManager = [] { return std::make_unique<NetworkDiscoveryManager>(NetworkDiscoveryManager::Options{}); };
    // The bridge finds the file under the home the password database names; the environment's home
    // stands in only when the database has no entry for us (then no bridge can find it either).
    const auto endpoint = mcp::MCPEndpointLocation::forEffectiveUser().value_or(
        mcp::MCPEndpointLocation::underHome(environment.paths.homeDir().toStdString()));
    // The tool list has a single entry, taken from the screenshot service just built, so that
    // service has to be in place before this line.
    m_serverController = std::make_unique<ServerController>(
        std::vector{MCPToolRegistry::ServiceTools::of(*m_screenshotService)},
        ServerController::Dependencies{
            .userDefaults = m_settings,
            .notifications = std::make_shared<platform::LiveNotificationPoster>(environment.sessionBus),
            .network = ServerNetworkManager::Dependencies{
                .clock = m_clock,
                .makeSession = MCPProtocolSession::factory(),
                .endpointFile = MCPEndpointFile(endpoint),
                .makeDiscoveryManager = makeDiscoveryManager,
            },
        });
}

// Builds in dependency order: the clipboard capture service and the library adapter first, then
// the shell that takes raw pointers to both, and last the quit coordinator that takes a raw
// pointer to the shell.
void AppDependencies::buildShell(const Environment& environment) {
    m_clipboardImageCaptureService = std::make_unique<sources::ClipboardImageCaptureService>(
        sources::ClipboardImageCaptureService::Dependencies{
            // The copied images' folder is watched like any folder the user adds.
            .registerDestination = [library = m_screenshotLibrary.get()](QUrl folder) -> QCoro::Task<bool> {
                // The inner callback passes the screenshots found in the folder on to the library
                // and drops the URL it is given. The library is captured as a raw pointer, so it
                // has to outlive any registration still being awaited.
                co_await library->addFolder(folder, [library](QUrl, library::ScreenshotSourceSet screenshots) {
                    library->updateAssets(std::move(screenshots));
                });
                // Success is judged by the saved list once adding has finished, not by a result of
                // the call. A folder that ends up in the list gives true, one that does not gives
                // false, and checking before the await would miss a folder that is still being
                // added.
                co_return library->savedFolders().contains(folder);
            },
            .userDefaults = m_settings,
            .destination = std::nullopt, // Pictures/Glimmerdeck/Copied Images
            .isLikelyScreenshot = sources::ClipboardImageCaptureService::classifyScreenshot,
            .makePoller = sources::ClipboardImageCaptureService::livePollerFactory(),
        });

    m_appShellLibrary = std::make_unique<LiveAppShellLibrary>(*m_librarySession, *m_stateMachine, *m_screenshotLibrary,
                                                               *m_screenshotRenamer);
    // The termination callback captures this object and looks up the quit coordinator only when it
    // runs, because the coordinator is made after the shell. Copying its pointer here, as is done
    // for the server and onboarding services, would store the value from before it was made.
    m_appShell = std::make_unique<AppShell>(
        AppShell::Services{
            .navigationCoordinator = m_navigationCoordinator.get(),
            .library = m_appShellLibrary.get(),
            .isOnboardingCompleted = [this] { return isOnboardingCompleted(); },
            .prepareOnboardingForCompleteReset = [onboarding = m_onboardingService.get()] {
                return onboarding->prepareForCompleteReset();
            },
            // The reset has removed the stored flag: the window goes back to its first-run page.
            .resetOnboardingForFullDataReset = [onboarding = m_onboardingService.get()]() -> QCoro::Task<> {
                // The reload runs straight through with nothing awaited; the coroutine form is
                // there to fit a hook that returns a task.
                onboarding->reloadFromDefaults();
                co_return;
            },
            .stopServer = [server = m_serverController.get()]() -> QCoro::Task<> { co_await server->stopServer(); },
            .updateService = m_updateService,
            .clipboardImageCaptureService = m_clipboardImageCaptureService.get(),
            .mainWindowCoordinator = &MainWindowCoordinator::shared(),
            .requestTermination = [this] { m_quitCoordinator->requestQuit(QuitCoordinator::Origin::person); },
            .settings = m_settings,
            .clock = m_clock,
            .systemBus = environment.systemBus,
            .modelDownloads = std::make_shared<ModelDownloadStatus>(m_services->modelReadiness(), m_notificationService),
        },
        shellDependencies(environment));
    // Comes last because it needs the finished shell. The hot key service's pointer is copied now,
    // not looked up on quitting, so that service must be set before the shell is built.
    m_quitCoordinator = std::make_unique<QuitCoordinator>(QuitCoordinator::Dependencies{
        .shell = m_appShell.get(),
        .stopHotKey = [hotKey = m_globalHotKeyService.get()] { hotKey->stop(); },
        .confirmation = QuitConfirmation::messageBox(),
    });
}

// The pulse is handed by pointer to the content and onboarding factories, so it must stay alive
// for as long as either can be called. The session and scene services are read when a scene is
// made, while the onboarding and clipboard capture pointers are fixed when this struct is filled.
ui::AppRootView::Dependencies AppDependencies::rootViewDependencies(ui::ScreenshotPlaceholderPulse* pulse) {
    return {
        .onboarding = m_onboardingService.get(),
        .makeScene = [this] {
            auto model = std::make_unique<ui::MainWindowSceneModel>(*m_librarySession, sceneDependencies());
            // Each scene gets its own launch coordinator. The launch and the startup browse
            // closures share it, so both act on the same launch state, and it lives until the last
            // of them is dropped.
            auto coordinator = std::make_shared<LaunchCoordinator>();
            // Taken before the model is moved into the scene. Moving the unique pointer leaves the
            // model at the same address, so this pointer stays valid, but neither closure may run
            // once the scene has destroyed its model.
            ui::MainWindowSceneModel* scene = model.get();
            return ui::AppRootView::Scene{std::move(model),
                                          [coordinator, scene](CancellationToken token) {
                                              return coordinator->launch(*scene, true, std::move(token));
                                          },
                                          [coordinator, scene] { coordinator->prepareStartupBrowse(*scene); }};
        },
        .makeContent = [this, pulse](ui::MainWindowSceneModel& scene) {
            // The dependencies are assembled again for each content view, so each one is tied to
            // the scene passed in here.
            return std::make_unique<ui::ContentView>(contentViewDependencies(scene, pulse));
        },
        .makeOnboarding = [this, pulse] { return makeOnboardingView(pulse); },
        .setClipboardCaptureEnabled = [capture = m_clipboardImageCaptureService.get()](bool on) { return capture->setEnabled(on); },
        .launchTiming = m_launchTiming,
        .clock = m_clock,
        .homePath = QDir::homePath(),
    };
}

ui::OnboardingStepView::Dependencies AppDependencies::onboardingStepDependencies(ui::ScreenshotPlaceholderPulse* pulse) {
    // Must precede the pointer reads below: the assistants step and the ready step both take the
    // Claude and Codex services, and those are null until this call has made them.
    ensureAssistantInstallServices();
    ui::OnboardingStepView::Dependencies steps;
    // Read from the settings once, so the folder offered in the sources step and the name shown in
    // the ready step come from the same value even if the setting changes between the two.
    const platform::PhotoLibraryFolder photosFolder = platform::PhotoLibraryFolder::fromSettings(*m_settings);
    steps.sources.clock = m_clock;
    steps.sources.pulse = pulse;
    steps.sources.photosFolder = photosFolder;
    steps.ready.photosLibraryName = photosFolder.name();
    steps.assistants.claude = m_claudeInstallService.get();
    steps.assistants.codex = m_codexInstallService.get();
    steps.assistants.server = m_serverController.get();
    steps.assistants.userDefaults = m_settings;
    steps.assistants.clock = m_clock;
    steps.assistants.pulse = pulse;
    steps.ready.claude = m_claudeInstallService.get();
    steps.ready.codex = m_codexInstallService.get();
    steps.ready.pulse = pulse;
    // A local shared pointer lets the two callbacks below co-own the notification service instead
    // of reaching it through this object, which keeps it alive while a permission request is
    // pending.
    const std::shared_ptr<NotificationService> notifications = m_notificationService;
    steps.ready.makeNotificationToggle = ui::InlineNotificationToggle::factory({
        .clock = m_clock,
        .authorizationStatus = [notifications]() -> QCoro::Task<ui::NotificationPermissionState> {
            const NotificationAuthorizationStatus status = co_await notifications->authorizationStatus();
            // Only an authorized status counts as granted; every other one is reported as denied,
            // so this query has just two answers.
            co_return status == NotificationAuthorizationStatus::authorized ? ui::NotificationPermissionState::granted
                                                                            : ui::NotificationPermissionState::denied;
        },
        .requestAuthorization = [notifications](double seconds) -> QCoro::Task<std::optional<ui::NotificationPermissionState>> {
            // The request goes in as a callable along with the limit, so it is the notification
            // service that starts it and decides which of the three outcomes applies.
            const TimedAuthorizationOutcome outcome = co_await notifications->requestAuthorizationWithTimeout(
                seconds, [notifications] { return notifications->requestAuthorization(); });
            switch (outcome) {
            case TimedAuthorizationOutcome::granted: co_return ui::NotificationPermissionState::granted;
            case TimedAuthorizationOutcome::denied: co_return ui::NotificationPermissionState::denied;
            // Running out of time is not a refusal. With a limit of 5 seconds and no answer,
            // control leaves the switch and the caller gets an empty optional, while a real
            // refusal gives denied.
            case TimedAuthorizationOutcome::timedOut: break;
            }
            co_return std::nullopt;
        },
        .findSettingsCommand = ui::InlineNotificationToggle::settingsCommandLookup(m_clock),
        .pulse = pulse,
    });
    return steps;
}

// The view is made first and its flow model connected afterwards, because the model that receives
// the signals belongs to the view. The readiness and network services are passed as plain
// pointers, so they must outlive the view.
std::unique_ptr<ui::OnboardingView> AppDependencies::makeOnboardingView(ui::ScreenshotPlaceholderPulse* pulse) {
    models::ModelReadinessService* readiness = m_services->modelReadiness().get();
    NetworkReachabilityService* network = &m_services->networkReachability();
    auto view = std::make_unique<ui::OnboardingView>(ui::OnboardingView::Dependencies{
        .flow = {
            .onboarding = m_onboardingService.get(),
            .readiness = readiness,
            .isConnected = [network] { return network->isConnected(); },
            .refreshConnectionStatus = [network] { network->refreshConnectionStatus(); },
        },
        .view = {
            .lifecycleActions = {.setActive = [](bool active) {
                // Writes the same guard flag as the shell's capture hook further down, so
                // whichever of the two ran last decides its state.
                sources::AppleScriptGlobalGuard::shared()->setOnboardingActive(active);
            }},
            .photosAuthorizationController = livePhotosAuthorizationController(m_services->photosLibrary()),
            .workspaceActions = m_screenshotViewDependencies.workspace,
        },
        .steps = onboardingStepDependencies(pulse),
        .clock = m_clock,
        .pulse = pulse,
    });
    // Stays valid after the return, since returning moves only the unique pointer and not the view
    // it owns.
    ui::OnboardingFlowModel* flow = &view->model();
    const auto readinessChanged = [flow] { flow->readinessChanged(); };
    // The flow model is also the context object of these connections, so Qt drops them when the
    // model is destroyed and the lambdas cannot run on a dead pointer. Four signals share one
    // handler that is given no value, so the model has to read the current readiness itself.
    QObject::connect(readiness, &models::ModelReadinessService::isLoadingChanged, flow, readinessChanged);
    QObject::connect(readiness, &models::ModelReadinessService::progressChanged, flow, readinessChanged);
    QObject::connect(readiness, &models::ModelReadinessService::errorMessageChanged, flow, readinessChanged);
    QObject::connect(readiness, &models::ModelReadinessService::isReadyChanged, flow, readinessChanged);
    // Connectivity has a handler of its own, so a network change is not taken for a change in the
    // models.
    QObject::connect(network, &NetworkReachabilityService::isConnectedChanged, flow, [flow] { flow->connectivityChanged(); });
    return view;
}

// Gives the shell its view of the rest of the app as callbacks. They capture shared pointers or
// copied values, or go through shared instances, and none captures this object or the environment
// reference.
AppShellDependencies AppDependencies::shellDependencies(const Environment& environment) {
    const std::shared_ptr<models::ModelReadinessService> readiness = m_services->modelReadiness();
    const std::shared_ptr<library::LibraryMaintenanceService> maintenance = m_maintenance;
    // Built once per call and shared with the cleanup callback, which keeps it alive until a reset
    // is asked for. The cache and file utilities go in as plain addresses, which keep nothing
    // alive, so their owners have to last as long as the callback can be used.
    auto reset = std::make_shared<library::DataResetService>(library::DataResetService::Services{
        .cache = &m_services->cache(),
        .fileUtils = &FileUtils::shared(),
        .queries = unowned(m_services->queryService()),
        .textRecognition = std::make_shared<OCRTextRecognitionCache>(m_services->ocr()),
        .hooks = std::make_shared<LiveStoreResetHooks>(m_services->modelReadiness(), unowned(m_services->semanticSearch()),
                                                       unowned(m_services->embeddingStore())),
        .layout = library::ResetFolderLayout::fromPaths(environment.paths, std::nullopt),
    }, m_processingStats);
    // The plain cancel callback only issues the request and returns nothing. The two that wait
    // return what the called service gives back, so the shell can hold off its next step until the
    // work has ended.
    return AppShellDependencies{
        .models = {
            .cancelActiveWork = [readiness] { readiness->cancelModelWorkTasks(); },
            .cancelActiveWorkAndWait = [readiness] { return readiness->cancelActiveModelWork(); },
            .cancelLowOCREnrichmentAndWait = [descriptions = m_services->visualDescriptions()] {
                return descriptions->cancelEnrichmentAndWait(true);
            },
        },
        .photos = {
            .trimDisplayCaches = []() -> QCoro::Task<> {
                // The shared photos service may be null; the hook then has nothing to clear and
                // still completes normally.
                if (const auto photos = library::PhotosLibraryService::shared()) photos->imageLoader().clearThumbnailCache();
                co_return;
            },
        },
        .capture = {
            .configureGuard = [](bool hasCompletedOnboarding) {
                // The sense is inverted: the argument says onboarding is finished, the guard wants
                // to know whether it is still active. A completed onboarding passes true here and
                // sets the guard to false.
                sources::AppleScriptGlobalGuard::shared()->setOnboardingActive(!hasCompletedOnboarding);
            },
            .stopMonitoring = [] { sources::ActiveWindowCaptureService::shared().stopMonitoring(); },
        },
        .maintenance = {
            .cleanupMissingFolderCache = [maintenance](QString missingPath, QStringList remainingPaths) {
                return maintenance->cleanupMissingFolderCache(std::move(missingPath), std::move(remainingPaths));
            },
            .cleanupRemovedAssetIDs = [maintenance](QSet<QString> removedIds) {
                return maintenance->cleanupRemovedAssetIDs(std::move(removedIds));
            },
            .applyFullDataResetUserDefaults = [settings = m_settings] { library::applyFullDataResetUserDefaults(*settings); },
            .performFullDataResetCleanup = [reset] { return reset->performFullDataResetCleanup(); },
            .startFullDataReset = [](std::function<QCoro::Task<>()> cleanup) {
                // The cleanup is handed over as a function and not run here, so the work
                // coordinator chooses when it starts.
                return library::LibraryMaintenanceWorkCoordinator::shared().performFullDataReset(std::move(cleanup));
            },
            .deleteSupportFiles = [paths = environment.paths]() -> QCoro::Task<> {
                // The paths are captured by copy because the environment is only a reference
                // parameter and this hook runs long after the call that supplied it. The removal
                // is done synchronously before the task completes.
                removeSupportFiles(LoggingConfig::Configuration::shared(), LoggingConfig::AsyncLogFileWriter::shared(),
                                   paths);
                co_return;
            },
        },
    };
}

} // namespace glimmerdeck::app
