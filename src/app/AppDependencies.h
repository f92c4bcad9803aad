#pragma once

#include "app/desktop/GlobalHotKeyService.h"
#include "app/desktop/NotificationService.h"
#include "app/windows/AppNavigationCoordinator.h"
#include "core/AppPaths.h"
#include "ui/detail/ScreenshotViewDependencies.h"
#include "ui/models/AppCommandRouter.h"
#include "ui/models/MainWindowSceneModel.h"
#include "ui/onboarding/OnboardingStepView.h"
#include "ui/window/AppRootView.h"
#include "ui/window/ContentView.h"

#include <QDBusConnection>

#include <memory>
#include <optional>

namespace glimmerdeck {
class Clock;
class LaunchTiming;
class LaunchTimingMarking;
class Settings;
} // namespace glimmerdeck
namespace glimmerdeck::assistant {
class ClaudeDesktopInstallService;
class CodexDesktopInstallService;
class ScreenshotService;
class ServerController;
} // namespace glimmerdeck::assistant
namespace glimmerdeck::library {
class LibraryMaintenanceService;
class ScreenshotProcessingStatsService;
}
namespace glimmerdeck::naming {
class ScreenshotRenamer;
}
namespace glimmerdeck::platform {
class LauncherEntryBadge;
}
namespace glimmerdeck::processing {
class PersistentCustomAssetFailureRegistry;
class ScreenshotStateMachine;
struct ScreenshotWorkLedger;
} // namespace glimmerdeck::processing
namespace glimmerdeck::search {
class SearchEngine;
}
namespace glimmerdeck::sources {
class ClipboardImageCaptureService;
class IngestionCoordinator;
class LibrarySession;
class ScreenshotLibrary;
} // namespace glimmerdeck::sources
namespace glimmerdeck::ui {
class FolderViewModel;
class OnboardingService;
class OnboardingView;
class PhotoLibraryViewModel;
} // namespace glimmerdeck::ui

namespace glimmerdeck::app {

class AssistantConnectionSheetPresenter;

class AppShell;
struct AppShellDependencies;
class AppShellLibrary;
class QuitCoordinator;
class SettingsWindowPresenter;
class SharedServices;
class UpdateService;

// The app's long-lived services, made once and wired together in a fixed order, on the main thread,
// at the first read of shared(). Nothing here is ever released: each service lives until the process
// exits, so workers that still run while the app leaves never meet a destroyed service.
class AppDependencies {
public:
    // What the graph is built over: the standard defaults, the clock of the services that keep time,
    // the buses, the launch profiler and the folders the app keeps its data in.
    struct Environment {
        std::shared_ptr<Settings> settings;
        std::shared_ptr<Clock> clock;
        QDBusConnection sessionBus;
        QDBusConnection systemBus;
        LaunchTiming& launchTiming;
        AppPaths paths;

        // The app's own: its settings domain, the system clock, the user's buses, the shared profiler.
        static Environment standard();
    };

    static AppDependencies& shared();

    explicit AppDependencies(Environment environment);
    ~AppDependencies();
    AppDependencies(const AppDependencies&) = delete;
    AppDependencies& operator=(const AppDependencies&) = delete;

    const std::shared_ptr<Settings>& settings() const { return m_settings; }
    ui::AppCommandRouter& appCommandRouter() { return *m_appCommandRouter; }
    AppNavigationCoordinator& navigationCoordinator() { return *m_navigationCoordinator; }
    GlobalHotKeyService& globalHotKeyService() { return *m_globalHotKeyService; }
    NotificationService& notificationService() { return *m_notificationService; }
    naming::ScreenshotRenamer& screenshotRenamer() { return *m_screenshotRenamer; }
    ui::OnboardingService& onboardingService() { return *m_onboardingService; }
    processing::ScreenshotStateMachine& stateMachine() { return *m_stateMachine; }
    search::SearchEngine& searchEngine() { return *m_searchEngine; }
    sources::ScreenshotLibrary& screenshotLibrary() { return *m_screenshotLibrary; }
    ui::PhotoLibraryViewModel& photoLibraryViewModel() { return *m_photoLibraryViewModel; }
    ui::FolderViewModel& folderViewModel() { return *m_folderViewModel; }
    sources::LibrarySession& librarySession() { return *m_librarySession; }
    assistant::ScreenshotService& screenshotService() { return *m_screenshotService; }
    assistant::ServerController& serverController() { return *m_serverController; }
    assistant::ClaudeDesktopInstallService& claudeInstallService() { return *m_claudeInstallService; }
    assistant::CodexDesktopInstallService& codexInstallService() { return *m_codexInstallService; }
    UpdateService& updateService() { return *m_updateService; }
    sources::ClipboardImageCaptureService& clipboardImageCaptureService() { return *m_clipboardImageCaptureService; }
    AppShell& appShell() { return *m_appShell; }
    // The live closures of the main window's screenshot views, over the one detail image coordinator.
    const ui::ScreenshotViewDependencies& screenshotViewDependencies() const { return m_screenshotViewDependencies; }
    // What each main window's scene model is made with.
    ui::MainWindowSceneModel::Dependencies sceneDependencies();
    // What a main window's content is made with, over its scene model and the shared placeholder pulse.
    ui::ContentView::Dependencies contentViewDependencies(ui::MainWindowSceneModel& scene, ui::ScreenshotPlaceholderPulse* pulse);
    // What the main window's root view is made with: scene models over the library session, each
    // with a launch coordinator of its own, their content over the shared placeholder pulse, the
    // first run's view, and clipboard capture once set-up completes (AppDependenciesShell.cpp).
    ui::AppRootView::Dependencies rootViewDependencies(ui::ScreenshotPlaceholderPulse* pulse);
    // The first run's view over the models' readiness and the network, reading both again whenever
    // they change; while it is on screen the scripting guard knows (AppDependenciesShell.cpp).
    std::unique_ptr<ui::OnboardingView> makeOnboardingView(ui::ScreenshotPlaceholderPulse* pulse);
    // The services of the first run's steps: the assistant clients and server, the notification
    // toggle over the notification service.
    ui::OnboardingStepView::Dependencies onboardingStepDependencies(ui::ScreenshotPlaceholderPulse* pulse);
    // Has the content's sidebar read the models' readiness and the assistant connections again when
    // they change, for as long as the content lives.
    void observeSidebarInputs(ui::ContentView& content);
    // The one road out of the app, over the shell.
    QuitCoordinator& quitCoordinator() { return *m_quitCoordinator; }
    // Lets the one Settings window be opened, its export spinner over `pulse` (AppDependenciesSettings.cpp).
    void installSettingsWindow(ui::ScreenshotPlaceholderPulse* pulse);
    // Shows the Settings window, made at the first opening once the assistant install services exist
    // (with the main window's first content); nothing before installSettingsWindow.
    void showSettingsWindow();
    bool isOnboardingCompleted() const;

private:
    // Makes the assistant clients' install services the first time a view needs them.
    void ensureAssistantInstallServices();
    // State machine, search engine, library, view models, ingestion and session (AppDependenciesLibrary.cpp).
    void buildLibrary();
    // The assistant's query facade and server, clipboard capture, detail images and the shell
    // (AppDependenciesShell.cpp).
    void buildAssistant(const Environment& environment);
    void buildShell(const Environment& environment);
    // The detail image coordinator and the views' bundles over it (AppDependenciesViews.cpp).
    void buildViews();
    // What the shell stops, cancels or cleans up, bound to the services that do it.
    AppShellDependencies shellDependencies(const Environment& environment);

    std::shared_ptr<Settings> m_settings;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<LaunchTimingMarking> m_launchTiming;

    // The process-wide services the graph is built over, and the library's maintenance over them.
    SharedServices* m_services = nullptr;
    std::shared_ptr<library::LibraryMaintenanceService> m_maintenance;
    // The processing counters: one keeper for the process, which deletions and the full reset share.
    std::shared_ptr<library::ScreenshotProcessingStatsService> m_processingStats;
    std::shared_ptr<processing::PersistentCustomAssetFailureRegistry> m_failureRegistry;

    // Fields, in the order they are made.
    std::unique_ptr<naming::ScreenshotRenamer> m_screenshotRenamer;
    std::unique_ptr<ui::OnboardingService> m_onboardingService;
    std::unique_ptr<ui::AppCommandRouter> m_appCommandRouter;
    std::unique_ptr<AppNavigationCoordinator> m_navigationCoordinator;
    std::unique_ptr<GlobalHotKeyService> m_globalHotKeyService;
    std::shared_ptr<processing::ScreenshotWorkLedger> m_workLedger;
    std::unique_ptr<processing::ScreenshotStateMachine> m_stateMachine;
    std::unique_ptr<search::SearchEngine> m_searchEngine;
    std::unique_ptr<sources::ScreenshotLibrary> m_screenshotLibrary;
    std::unique_ptr<ui::PhotoLibraryViewModel> m_photoLibraryViewModel;
    std::unique_ptr<ui::FolderViewModel> m_folderViewModel;
    std::unique_ptr<sources::IngestionCoordinator> m_ingestionCoordinator;
    std::shared_ptr<sources::LibrarySession> m_librarySession;
    std::shared_ptr<assistant::ScreenshotService> m_screenshotService;
    std::unique_ptr<assistant::ServerController> m_serverController;
    std::unique_ptr<assistant::ClaudeDesktopInstallService> m_claudeInstallService;
    std::unique_ptr<assistant::CodexDesktopInstallService> m_codexInstallService;
    std::unique_ptr<AssistantConnectionSheetPresenter> m_connectionSheets;
    UpdateService* m_updateService = nullptr; // the process's single updater wrapper
    std::unique_ptr<sources::ClipboardImageCaptureService> m_clipboardImageCaptureService;
    std::shared_ptr<NotificationService> m_notificationService;
    std::unique_ptr<AppShellLibrary> m_appShellLibrary;
    std::unique_ptr<AppShell> m_appShell;
    std::unique_ptr<QuitCoordinator> m_quitCoordinator;
    std::unique_ptr<SettingsWindowPresenter> m_settingsWindow;
    std::optional<ui::ScreenshotPlaceholderPulse*> m_settingsPulse; // set by installSettingsWindow
    ui::ScreenshotViewDependencies m_screenshotViewDependencies;
    // The app's one dock badge: every window's content hands it its selection count, the last one wins.
    std::shared_ptr<platform::LauncherEntryBadge> m_dockBadge;
};

} // namespace glimmerdeck::app
