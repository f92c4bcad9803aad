/*
 * Builds the app's service graph in one constructor run. The shared services come first, then
 * maintenance and the registries over them, then renaming, onboarding, navigation, hot keys and
 * notifications, and last the library, assistant, shell and view steps. Later services receive
 * pointers or references to earlier ones, so the order of the statements is the order of
 * dependency. Windows and the Settings action are looked up inside callbacks when these run, so
 * they need not exist while the graph is built.
 */
#include "app/AppDependencies.h"

#include "analysis/OCRTextRecognitionCache.h"
#include "app/desktop/UpdateService.h"
#include "app/lifecycle/QuitCoordinator.h"
#include "app/SharedServices.h"
#include "app/shell/AppShell.h"
#include "app/shell/AppShellLibrary.h"
#include "app/windows/AppCommandCoordinator.h"
#include "app/windows/MainWindowCoordinator.h"
#include "app/windows/SearchFocusCoordinator.h"
#include "app/windows/SettingsWindowPresenter.h"
#include "assistant/ClaudeDesktopInstallService.h"
#include "assistant/CodexDesktopInstallService.h"
#include "assistant/CommandLocator.h"
#include "assistant/ScreenshotService.h"
#include "assistant/ServerController.h"
#include "core/Clock.h"
#include "core/LaunchTiming.h"
#include "core/NotificationCenter.h"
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
#include "sources/ActiveWindowCaptureService.h"
#include "sources/AppleScriptGlobalGuard.h"
#include "sources/ClipboardImageCaptureService.h"
#include "sources/IngestionCoordinator.h"
#include "sources/LibrarySession.h"
#include "sources/ScreenshotContextService.h"
#include "ui/models/FolderViewModel.h"
#include "ui/models/PhotoLibraryViewModel.h"
#include "ui/onboarding/OnboardingService.h"
#include "vectors/VectorStoreDeletion.h"

#include <QMainWindow>

namespace glimmerdeck::app {

namespace {

// Whether an assistant client is on this machine: Claude Desktop, else Codex (its configuration file,
// then its program). Every look at the file system runs on the pool and gives up after the command
// lookup's time-out, so a hung mount leaves the step out rather than holding the set-up up.
QCoro::Task<bool> detectInstalledAssistantClient(std::shared_ptr<Clock> clock) {
    // Only has_value() of the answer is read: an engaged optional means found, whatever string it
    // holds, while nullopt means not found. The clock is copied here because the Codex lookup
    // below still needs it.
    auto claude = assistant::CommandLocator::answerWithin(
        [] {
            return assistant::ClaudeDesktopInstallService::isClaudeDesktopInstalled() ? std::optional<QString>(QString())
                                                                                     : std::nullopt;
        },
        clock, assistant::CommandLocator::lookupTimeout);
    // The lookups run one after the other, so Codex is not looked for at all once Claude Desktop
    // is found.
    if ((co_await std::move(claude)).has_value()) co_return true;
    auto codex = assistant::CodexDesktopInstallService::isCodexInstalledOffMainThread(std::move(clock));
    co_return co_await std::move(codex);
}

} // namespace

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

// The instance is assigned only when the constructor returns. Code that runs during construction
// must therefore not call shared(), which would re-enter the initialisation of the same static;
// the callbacks made in the constructor capture this instead.
AppDependencies& AppDependencies::shared() {
    // Never destroyed: services may still be in use by workers while the process leaves.
    static AppDependencies* const dependencies = new AppDependencies(Environment::standard());
    return *dependencies;
}

// Defined here rather than in the header because unique_ptr needs complete types to delete its
// objects, and the header only forward-declares many of them.
AppDependencies::~AppDependencies() = default;

// Needs the onboarding service to exist. The navigation coordinator's callback comes through here,
// which is why onboarding is built before navigation.
bool AppDependencies::isOnboardingCompleted() const { return m_onboardingService->isOnboardingCompleted(); }

// Settings and clock are copied out of the environment, not moved, because the environment is read
// again below and passed on to buildAssistant and buildShell. The profiler is held there by
// reference, so it has to outlive this object.
AppDependencies::AppDependencies(Environment environment)
    : m_settings(environment.settings), m_clock(environment.clock),
      m_launchTiming(std::static_pointer_cast<LaunchTimingMarking>(unowned(environment.launchTiming))) {
    environment.launchTiming.mark(LaunchPhase::dependenciesBegin, std::nullopt);
    // Everything below reads m_services, which is null until this line, so no service may be built
    // above it.
    m_services = &SharedServices::install({m_settings, m_clock, environment.launchTiming});
    const auto textRecognition = std::make_shared<OCRTextRecognitionCache>(m_services->ocr());
    // A shared_ptr because several owners take this same instance: the screenshot library, the
    // ingestion coordinator and the scene models.
    m_maintenance = std::make_shared<library::LibraryMaintenanceService>(
        m_services->cache(),
        library::LibraryMaintenanceService::Services{
            std::make_shared<VectorStoreDeletion>(m_services->semanticSearch(), m_services->embeddingStore()),
            textRecognition, sources::ScreenshotContextService::shared(), unowned(m_services->queryService())});
    m_processingStats = std::make_shared<library::ScreenshotProcessingStatsService>(m_services->cache());
    // One registry serves the processing services, the state machine and the library session, so
    // all of them work from the same record of failures. The settings are dereferenced here and
    // must not be null.
    m_failureRegistry = std::make_shared<processing::PersistentCustomAssetFailureRegistry>(*m_settings, m_clock);

    // There is no on-device language model here: titles come from the recognised text and the stored
    // description.
    m_screenshotRenamer = std::make_unique<naming::ScreenshotRenamer>(
        m_settings,
        naming::ScreenshotRenamer::defaultSuggestion(
            naming::ScreenshotTitleServices{&m_services->queryService(), LiveTextRecognizer::shared()}),
        m_clock);
    // Onboarding takes the renamer as a raw pointer. The renamer is made first and its field is
    // declared first, so it is also destroyed after onboarding.
    m_onboardingService = std::make_unique<ui::OnboardingService>(ui::OnboardingService::Dependencies{
        .userDefaults = m_settings,
        .renamer = m_screenshotRenamer.get(),
        .clock = m_clock,
        .notifications = &NotificationCenter::defaultCenter(),
        .setScriptingGuardActive = [](bool active) { sources::AppleScriptGlobalGuard::shared()->setOnboardingActive(active); },
        .enableScriptingAfterOnboarding =
            [] {
                sources::AppleScriptGlobalGuard::shared()->enableAfterOnboarding();
                sources::ActiveWindowCaptureService::shared().startMonitoring();
            },
        .detectAssistantClient = [clock = m_clock] { return detectInstalledAssistantClient(clock); },
    });
    m_appCommandRouter = std::make_unique<ui::AppCommandRouter>();
    // The Settings action is returned by a callback instead of being passed as a value: the main
    // window installs it later, and a copy taken now would stay empty.
    m_navigationCoordinator = std::make_unique<AppNavigationCoordinator>(AppNavigationCoordinator::Dependencies{
        .appCommandRouter = m_appCommandRouter.get(),
        .isOnboardingCompleted = [this] { return isOnboardingCompleted(); },
        .showMainWindow = [] { MainWindowCoordinator::shared().showMainWindow(); },
        .openSettingsAction = [] { return AppCommandCoordinator::shared().openSettingsAction; },
        // The app's one Settings window, unless a main window installed an open action of its own.
        .showSettingsWindow = [this] { showSettingsWindow(); },
    });
    m_globalHotKeyService = std::make_unique<GlobalHotKeyService>(
        m_settings, platform::makeX11GlobalHotKeyBackend(&GlobalHotKeyService::handleHotKeyEvent), [] {
            MainWindowCoordinator::shared().showMainWindow();
            SearchFocusCoordinator::shared().requestFocus();
        });
    // Made before the state machine, which reports finished processing through it.
    m_notificationService = std::make_shared<NotificationService>(
        std::make_shared<platform::LiveNotificationPoster>(environment.sessionBus), environment.clock, [] {
            // No resolved window counts as inactive, as does a window that is open without being
            // the active one.
            const QMainWindow* window = MainWindowCoordinator::shared().resolvedWindow();
            return window != nullptr && window->isActiveWindow();
        });
    // buildLibrary reads the shared services, maintenance, failure registry, renamer and
    // notification service, so it cannot move above any of them.
    buildLibrary();
    buildAssistant(environment);
    m_updateService = &UpdateService::shared();
    buildShell(environment);
    buildViews();
    // Closes the phase opened at the top of the constructor; construction work added after this
    // mark would be missing from the launch timing.
    environment.launchTiming.mark(LaunchPhase::dependenciesEnd, std::nullopt);
}

} // namespace glimmerdeck::app
