#include "app/shell/ShellRig.h"

#include "app/desktop/GlobalHotKeyService.h"
#include "app/desktop/SingleInstance.h"
#include "app/lifecycle/LaunchArguments.h"
#include "app/lifecycle/QuitCoordinator.h"
#include "app/windows/AppNavigationCoordinator.h"
#include "core/LaunchTiming.h"
#include "core/Settings.h"
#include "platform/hotkey/X11GlobalHotKeyBackend.h"
#include "support/LoggerRig.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace glimmerdeck::test {
namespace {

void printLine(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// "--instance <folder> <requests> [url...]": a start of the app as far as the single-instance
// channel goes. Prints "forwarded" when another start was running, or "primary" and then one line
// per request it receives ("show", or "url <url> id <asset id or ->"), ending after <requests>.
int runInstance(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    int remaining = arguments.value(3).toInt();
    app::SingleInstance instance(arguments.value(2));
    const auto received = [&](const QString& line) {
        printLine(line);
        if (--remaining == 0) QCoreApplication::exit(0);
    };
    QObject::connect(&instance, &app::SingleInstance::showRequested, &app, [&] { received(QStringLiteral("show")); });
    QObject::connect(&instance, &app::SingleInstance::openURLRequested, &app, [&](const QUrl& url) {
        const std::optional<QString> id = app::AppNavigationCoordinator::screenshotID(url);
        received(QStringLiteral("url %1 id %2").arg(QString::fromLatin1(url.toEncoded()), id.value_or(QStringLiteral("-"))));
    });
    try {
        const app::LaunchArguments launch = app::LaunchArguments::parse(arguments.mid(4));
        if (instance.claimOrForward(launch.urls, !launch.startsInBackground) == app::SingleInstance::Role::forwarded) {
            printLine(QStringLiteral("forwarded"));
            return 0;
        }
    } catch (const app::SingleInstanceError& error) {
        printLine(QStringLiteral("error ") + error.description());
        return 3;
    }
    printLine(QStringLiteral("primary"));
    return remaining > 0 ? QCoreApplication::exec() : 0;
}

// "--hot-key <folder>": the app's global hot key on the X display of the environment, with its
// settings and log in <folder>. Prints "started " and the error message (or "ok"), then "action" for
// every press of the shortcut, until its standard input closes.
int runHotKey(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    LoggerRig rig(folder, {}, false);
    SharedLoggerScope loggerScope(rig.logger);
    app::GlobalHotKeyService service(std::make_shared<Settings>(folder + QStringLiteral("/defaults.ini")),
                                     platform::makeX11GlobalHotKeyBackend(&app::GlobalHotKeyService::handleHotKeyEvent),
                                     [] { printLine(QStringLiteral("action")); });
    service.start();
    printLine(QStringLiteral("started ") + service.errorMessage().value_or(QStringLiteral("ok")));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) QCoreApplication::exit(0);
    });
    const int status = QCoreApplication::exec();
    service.stop();
    return status;
}

// "--launch-timing": marks phases on the process's shared launch timing, as the app would, and prints
// the lines it writes, one a line.
int runLaunchTiming() {
    LaunchTiming& timing = LaunchTiming::shared();
    timing.mark(LaunchPhase::catalogEnd);
    timing.mark(LaunchPhase::catalogEnd, 5);
    timing.mark(LaunchPhase::dependenciesBegin);
    timing.flushPendingMarks([](const LaunchTiming::Record& record) { printLine(LaunchTiming::line(record)); });
    timing.mark(LaunchPhase::foldersEnd, -1);
    return 0;
}

// "--timed-out-quit <folder>": the quit road of the app, unmocked from the clean-up's end on, with its
// log in <folder>/Logs/test.log through the process's shared log writer. A worker thread keeps running
// and is held in a static that must not be destroyed while it runs; one clean-up step never ends, so
// the 3 s limit (on a virtual clock) runs out. Prints "quitting" just before the limit passes; the
// process must then end on its own with status 0.
int runTimedOutQuit(int argc, char** argv) {
    QApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    LoggerRig logs(folder, LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("info"), {}, {}});
    SharedLoggerScope loggerScope(std::make_shared<AppLogger::Logger>(
        *logs.config, LoggingConfig::AsyncLogFileWriter::shared(), logs.systemLog, logs.clock));

    // Work in flight on another thread, as a model's inference would be when the quit comes.
    static std::atomic<bool> working{false};
    static std::thread worker([] {
        working = true;
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!working) std::this_thread::yield();

    app::rigs::ShellRig rig(folder);
    app::rigs::Latch neverEnds;
    rig.models.cancelLowOCREnrichmentAndWait = neverEnds.step();
    app::QuitCoordinator::Dependencies dependencies;
    dependencies.shell = &rig.build();
    dependencies.stopHotKey = [] {};
    app::QuitCoordinator quits(std::move(dependencies));
    if (quits.requestQuit(app::QuitCoordinator::Origin::signal) != app::QuitCoordinator::Answer::later) return 4;
    drainBackgroundWork();
    printLine(QStringLiteral("quitting"));
    rig.clock->advance(app::AppShell::terminationTimeLimit);
    drainBackgroundWork();
    return 5; // not reached: the quit leaves from within the clean-up's end
}

} // namespace

// The modes in which the app's tests start this test executable again as a child process.
bool runChildMode(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--instance") == 0) std::exit(runInstance(argc, argv));
    if (argc == 3 && std::strcmp(argv[1], "--hot-key") == 0) std::exit(runHotKey(argc, argv));
    if (argc == 2 && std::strcmp(argv[1], "--launch-timing") == 0) std::exit(runLaunchTiming());
    if (argc == 3 && std::strcmp(argv[1], "--timed-out-quit") == 0) std::exit(runTimedOutQuit(argc, argv));
    return false;
}

} // namespace glimmerdeck::test
