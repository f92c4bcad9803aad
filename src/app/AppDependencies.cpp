#include "app/AppDependencies.h"

#include "analysis/OCRTextRecognitionCache.h"
#include "app/AppCommandCoordinator.h"
#include "app/AppShell.h"
#include "app/AppShellLibrary.h"
#include "app/MainWindowCoordinator.h"
#include "app/QuitCoordinator.h"
#include "app/SearchFocusCoordinator.h"
#include "app/SharedServices.h"
#include "app/UpdateService.h"
#include "assistant/ScreenshotService.h"
#include "assistant/ServerController.h"
#include "core/Clock.h"
#include "core/LaunchTiming.h"
#include "core/Settings.h"
#include "core/Unowned.h"
#include "library/LibraryMaintenanceService.h"
#include "library/ScreenshotProcessingStatsService.h"
#include "naming/ScreenshotRenamer.h"
#include "platform/hotkey/X11GlobalHotKeyBackend.h"
#include "platform/notifications/LiveNotificationPoster.h"
#include "platform/textrecognition/LiveTextRecognizer.h"
#include "processing/PersistentCustomAssetFailureRegistry.h"
#include "processing/ScreenshotStateMachine.h"
#include "search/SearchEngine.h"
#include "sources/ClipboardImageCaptureService.h"
#include "sources/IngestionCoordinator.h"
#include "sources/LibrarySession.h"
#include "sources/ScreenshotContextService.h"
#include "ui/FolderViewModel.h"
#include "ui/OnboardingService.h"
#include "ui/PhotoLibraryViewModel.h"
#include "vectors/VectorStoreDeletion.h"

#include <QMainWindow>

namespace glimmerdeck::app {

AppDependencies::Environment AppDependencies::Environment::standard() {
    return {
        .settings = std::make_shared<Settings>(),
        .clock = Clock::system(),
        .sessionBus = QDBusConnection::sessionBus(),
        .systemBus = QDBusConnection::systemBus(),
        .launchTiming = LaunchTiming::shared(),
        .paths = AppPaths::fromEnvironment(),
    };
}

AppDependencies& AppDependencies::shared() {
    // Never destroyed: services may still be in use by workers while the process leaves.
    static AppDependencies* const dependencies = new AppDependencies(Environment::standard());
    return *dependencies;
}

AppDependencies::~AppDependencies() = default;

bool AppDependencies::isOnboardingCompleted() const { return m_onboardingService->isOnboardingCompleted(); }

AppDependencies::AppDependencies(Environment environment)
    : m_settings(environment.settings), m_clock(environment.clock),
      m_launchTiming(std::static_pointer_cast<LaunchTimingMarking>(unowned(environment.launchTiming))) {
    environment.launchTiming.mark(LaunchPhase::dependenciesBegin, std::nullopt);
    m_services = &SharedServices::install({m_settings, m_clock, environment.launchTiming});
    const auto textRecognition = std::make_shared<OCRTextRecognitionCache>(m_services->ocr());
    m_maintenance = std::make_shared<library::LibraryMaintenanceService>(
        m_services->cache(),
        library::LibraryMaintenanceService::Services{
            std::make_shared<VectorStoreDeletion>(m_services->semanticSearch(), m_services->embeddingStore()),
            textRecognition, sources::ScreenshotContextService::shared(), unowned(m_services->queryService())});
    m_processingStats = std::make_shared<library::ScreenshotProcessingStatsService>(m_services->cache());
    m_failureRegistry = std::make_shared<processing::PersistentCustomAssetFailureRegistry>(*m_settings, m_clock);

    // There is no on-device language model here: titles come from the recognised text and the stored
    // description.
    m_screenshotRenamer = std::make_unique<naming::ScreenshotRenamer>(
        m_settings,
        naming::ScreenshotRenamer::defaultSuggestion(
            naming::ScreenshotTitleServices{&m_services->queryService(), LiveTextRecognizer::shared()}),
        m_clock);
    m_onboardingService = std::make_unique<ui::OnboardingService>(m_settings);
    m_appCommandRouter = std::make_unique<ui::AppCommandRouter>();
    m_navigationCoordinator = std::make_unique<AppNavigationCoordinator>(AppNavigationCoordinator::Dependencies{
        .appCommandRouter = m_appCommandRouter.get(),
        .isOnboardingCompleted = [this] { return isOnboardingCompleted(); },
        .showMainWindow = [] { MainWindowCoordinator::shared().showMainWindow(); },
        .openSettingsAction = [] { return AppCommandCoordinator::shared().openSettingsAction; },
        // The Settings window is opened only through the action the main window installs.
        .showSettingsWindow = [] {},
    });
    m_globalHotKeyService = std::make_unique<GlobalHotKeyService>(
        m_settings, platform::makeX11GlobalHotKeyBackend(&GlobalHotKeyService::handleHotKeyEvent), [] {
            MainWindowCoordinator::shared().showMainWindow();
            SearchFocusCoordinator::shared().requestFocus();
        });
    // Made before the state machine, which reports finished processing through it.
    m_notificationService = std::make_shared<NotificationService>(
        std::make_shared<platform::LiveNotificationPoster>(environment.sessionBus), environment.clock, [] {
            const QMainWindow* window = MainWindowCoordinator::shared().resolvedWindow();
            return window != nullptr && window->isActiveWindow();
        });
    buildLibrary();
    buildAssistant(environment);
    m_updateService = &UpdateService::shared();
    buildShell(environment);
    buildViews();
    environment.launchTiming.mark(LaunchPhase::dependenciesEnd, std::nullopt);
}

} // namespace glimmerdeck::app
