#include "app/AppDependencies.h"
#include "app/desktop/SingleInstance.h"
#include "app/desktop/TerminationSignalWatcher.h"
#include "app/lifecycle/ConvertModelsCommand.h"
#include "app/lifecycle/LastWindowClosePolicy.h"
#include "app/lifecycle/LaunchArguments.h"
#include "app/lifecycle/LaunchTimingLog.h"
#include "app/lifecycle/LaunchTimingMonitors.h"
#include "app/lifecycle/OpenURLHandling.h"
#include "app/lifecycle/QuitCoordinator.h"
#include "app/shell/AppShell.h"
#include "app/windows/GlimmerdeckAppCommands.h"
#include "app/windows/GlimmerdeckLibraryCommands.h"
#include "app/windows/MainWindowCoordinator.h"
#include "app/windows/SearchFocusCoordinator.h"
#include "core/AppPaths.h"
#include "core/LaunchTiming.h"
#include "kit/KitLogger.h"
#include "logging/AppLogger.h"
#include "logging/AppVersion.h"
#include "logging/AsyncLogFileWriter.h"
#include "logging/LoggingBootstrap.h"
#include "logging/MemoryAudit.h"
#include "logging/SentryService.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/ClipboardImageCaptureService.h"
#include "sources/ClipboardWorker.h"
#include "ui/onboarding/OnboardingService.h"
#include "ui/search/ToolbarSearchBar.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"
#include "ui/window/ContentView.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QKeySequence>
#include <QDesktopServices>
#include <QMenuBar>

#include <cstdio>
#include <cstdlib>

using namespace glimmerdeck;

int main(int argc, char** argv) {
    // A clipboard worker started by the app runs nothing else of it.
    if (sources::runClipboardWorkerIfRequested(argc, argv)) return 0;
    // So does a model conversion asked for on the command line.
    if (const auto status = app::runConvertModelsCommandIfRequested(argc, argv)) return *status;
    // A widget moved while the detail panel's backdrop covers it must be repainted, not blitted: Qt's
    // blit of a moved opaque widget (the status line when the toolbar comes back) lands over the panel.
    if (!qEnvironmentVariableIsSet("QT_NO_FAST_MOVE")) qputenv("QT_NO_FAST_MOVE", "1");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("qvx"));
    QApplication::setApplicationName(QStringLiteral("Glimmerdeck"));
    // What the assistant server names as its version.
    QApplication::setApplicationVersion(bundleShortVersionString().value_or(QString()));
    // The app keeps working in the background with its window closed.
    QApplication::setQuitOnLastWindowClosed(false);

    // SIGTERM and SIGINT are watched before anything else starts, so a signal at any point of the
    // launch is taken once the loop runs: until the services exist it simply leaves the event loop.
    app::TerminationSignalWatcher terminationSignals;
    QMetaObject::Connection earlyExit = QObject::connect(&terminationSignals, &app::TerminationSignalWatcher::terminationRequested,
                                                         &app, [] { QCoreApplication::exit(0); });

    const auto paths = AppPaths::fromEnvironment();
    // Links given on the command line go to the running app when there is one; this start then ends.
    // A background start does not bring a running app's window forward.
    const app::LaunchArguments arguments = app::LaunchArguments::parse(QApplication::arguments().mid(1));
    app::SingleInstance instance(paths.privateTempDir());
    try {
        if (instance.claimOrForward(arguments.urls, !arguments.startsInBackground) == app::SingleInstance::Role::forwarded) {
            return 0;
        }
    } catch (const app::SingleInstanceError& error) {
        std::fprintf(stderr, "Glimmerdeck: %s\n", qPrintable(error.description()));
        return 1;
    }

    app::AppDependencies& dependencies = app::AppDependencies::shared();
    AppShell::bootstrapLogging(&KitLogger::setHandler);
    // Logging is ready: launch phases marked so far are written now, later ones as they come.
    LaunchTiming::shared().flushPendingMarks(app::launchTimingLogWriter());
    AppLogger::logMemoryAudit(QStringLiteral("launch-after-logging"));
    SentryService::installAndStart(*dependencies.settings());
    dependencies.appShell().configureAppleScriptGuard();
    LaunchTiming::shared().mark(LaunchPhase::earlySetupEnd, std::nullopt);
    app::LaunchTimingMonitors launchMonitors(LaunchTiming::shared(), Clock::system());
    launchMonitors.installLaunchMonitors();

    // One breathing animation for every loading placeholder of the window.
    ui::ScreenshotPlaceholderPulse pulse(Clock::system());
    // The root view owns the window's scene model and launches it as soon as set-up is complete,
    // whether or not the window shows: a background start leaves the window to the tray, the
    // shortcut or a link, and the library runs all the same.
    ui::MainWindow window(dependencies.rootViewDependencies(&pulse));
    window.setObjectName(app::MainWindowCoordinator::windowIdentifier);
    window.resize(1280, 800);
    // Each new content (the first, and the next after a reset's set-up) gets the sidebar's outside
    // inputs, and the focus-search shortcut and its menu command put the caret in its toolbar field.
    const auto wireContent = [&dependencies](ui::ContentView* content) {
        if (!content) return;
        dependencies.observeSidebarInputs(*content);
        app::SearchFocusCoordinator::shared().registerSearchField(content->toolbarSearchBar().searchField());
    };
    wireContent(window.content());
    QObject::connect(&window.root(), &ui::AppRootView::contentChanged, &window, wireContent);
    // The one Settings window, opened from the menus once set-up is complete.
    dependencies.installSettingsWindow(&pulse);
    app::MainWindowCoordinator& windows = app::MainWindowCoordinator::shared();
    windows.setOpenWindowAction([&window] { window.show(); });
    windows.registerWindow(&window);

    // A telephone address goes to the detail on screen, else to the desktop.
    const app::OpenURLRoutes routes{
        .offerToDetail = [&window](const QUrl& url) { return window.content() && window.content()->offerOpenURL(url); },
        .openThroughDesktop = {},
    };
    QObject::connect(&instance, &app::SingleInstance::showRequested, &windows, [&windows] { windows.showMainWindow(); });
    QObject::connect(&instance, &app::SingleInstance::openURLRequested, &windows,
                     [&dependencies, &routes](const QUrl& url) {
                         app::handleOpenURL(dependencies.navigationCoordinator(), url, routes);
                     });

    // Every way out takes the one quit road: the Quit shortcut and the tray's Quit as a person's
    // request, the signals as requests of no person.
    app::QuitCoordinator& quit = dependencies.quitCoordinator();
    QObject::disconnect(earlyExit);
    QObject::connect(&terminationSignals, &app::TerminationSignalWatcher::terminationRequested, &quit,
                     [&quit] { quit.requestQuit(app::QuitCoordinator::Origin::signal); });
    // The menus: the app's own commands (Ctrl+Q among them) and the Library's window commands.
    app::GlimmerdeckAppCommands::install(
        *window.menuBar(),
        {.showMainWindow = [&windows] { windows.showMainWindow(); },
         .openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); },
         .updateService = &dependencies.updateService(),
         .isOnboardingCompleted = [&dependencies] { return dependencies.isOnboardingCompleted(); },
         .openSettings = [&dependencies] { dependencies.navigationCoordinator().openSettings(); },
         .observeOnboardingCompleted =
             [&dependencies](QObject* context, std::function<void()> changed) {
                 QObject::connect(&dependencies.onboardingService(), &ui::OnboardingService::isOnboardingCompletedChanged,
                                  context, std::move(changed));
             },
         .quit = [&quit] { quit.requestQuit(app::QuitCoordinator::Origin::person); },
         .releaseNotesURL = QUrl(dependencies.settings()->stringValue(QStringLiteral("releaseNotesURL")).value_or(QString())),
         .version = appVersionDisplayString()});
    app::GlimmerdeckLibraryCommands::install(*window.menuBar(), dependencies.appCommandRouter());
    // Until set-up is complete, closing the window leaves the app; afterwards it stays in the tray.
    app::LastWindowClosePolicy lastWindowClose(
        window, {.quitsAfterLastWindowClosed = [&dependencies] { return !dependencies.isOnboardingCompleted(); },
                 .quit = [&quit] { quit.requestQuit(app::QuitCoordinator::Origin::person); }});

    // Launch finished: the hot key, the tray icon, the desktop's and the library's events, the memory
    // brake and clipboard capture.
    dependencies.globalHotKeyService().start();
    app::AppShell& shell = dependencies.appShell();
    shell.installStatusItem();
    shell.installWorkspaceObservers();
    shell.installLibraryObservers();
    dependencies.stateMachine().armMemoryBrake();
    // Before set-up is complete, capture is switched when it completes.
    if (dependencies.isOnboardingCompleted()) dependencies.clipboardImageCaptureService().resumeCaptureAtLaunch();

    if (arguments.startsInBackground) {
        AppLogger::info(QStringLiteral("Started in the background: the main window stays hidden until asked for"),
                        AppLogger::Category::appLifecycle);
    } else {
        windows.showMainWindow();
    }
    for (const QString& url : arguments.urls) app::handleOpenURL(dependencies.navigationCoordinator(), QUrl(url), routes);
    const int status = app.exec();
    dependencies.globalHotKeyService().stop();
    // The services live until the process ends, and work still running on other threads may reach back
    // for the main thread: the app leaves without destroying anything, its settings and log written first.
    dependencies.settings()->sync();
    LoggingConfig::AsyncLogFileWriter::shared().flushNowAndWait();
    std::quick_exit(status);
}
