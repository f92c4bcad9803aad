// The real app over a watched folder of 10,000, 50,000 and 100,000 screenshot files: the time from starting the program
// until the main window's gallery shows its first thumbnail (the launch phase the app marks when a grid
// cell's image is assigned), on the first launch (no saved first page: the library is scanned) and on
// the next, which starts from the first page the first launch saved, with the grid's first publication
// beside them. The first launch runs until its page is saved; the next one reports when it showed that
// page and when it handed over to the live grid, and whether its first thumbnail fell in between, i.e.
// was painted from the saved page. The window goes to the X display of DISPLAY when there is one (run
// it under Xvfb), else to the offscreen platform. On a display, the app's longest main-thread stall
// over each launch (stall_max_ms, the larger) is what its windows' answers to pings show, beside the
// stall probe's reading over an idle loop of this process in the same run (reference_ms). The first
// launch's time to its first thumbnail is also first_thumbnail_ms. GLIMMERDECK_APP_PROGRAM runs another
// build's app (an older one, for its figures beside these in the same time window).
// GLIMMERDECK_BENCH_SCREENSHOTS names a folder that keeps each size's screenshots once written; a later
// run links them into its home instead of writing them again (the folder must be on the home's file
// system). Links keep each file's birth and modification times, so the library the app sees is the same.
//
// And the end of the first run: the app starts on a home whose set-up is not finished, with a watched
// folder chosen and the models installed; Return goes through the steps and, once the models are
// ready, presses "Open Glimmerdeck". Measured from that press until the gallery's first thumbnail.
// This one needs the X display (Return is typed through XTEST).

#include "AppWindowPingProbe.h"
#include "FlatPngWriter.h"
#include "MainThreadStallProbe.h"

#include "core/Settings.h"
#include "platform/folderwatch/FolderBookmark.h"
#include "support/AppHome.h"
#include "support/AppProcess.h"
#include "support/XTestKeyboard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <numeric>
#include <optional>
#include <vector>

using namespace glimmerdeck;
using namespace std::chrono_literals;

namespace {

// Small screens of three shapes, each its own colour with a line of text; written flat, so that a
// 100,000-file home takes minutes rather than most of an hour.
void writeFirstPaintScreenshots(const QString& folder, int count) {
    std::vector<int> indexes(count);
    std::iota(indexes.begin(), indexes.end(), 0);
    QtConcurrent::blockingMap(indexes, [&folder](int i) {
        const QSize shapes[] = {{640, 400}, {360, 640}, {480, 480}};
        QImage image(shapes[i % 3], QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 37) % 360, 60, 235));
        {
            QPainter painter(&image);
            painter.drawText(QPointF(24, 48), QStringLiteral("Window %1 of the afternoon").arg(i));
        }
        bench::writeFlatPng(image, QDir(folder).filePath(QStringLiteral("Screenshot %1.png").arg(i, 5, 10, QLatin1Char('0'))));
    });
}

// The screenshots of a home of `count`: written into `folder`, or linked from the kept set of that size
// (written there first when there is none yet). False when a kept file could not be linked.
bool placeFirstPaintScreenshots(const QString& folder, int count) {
    const QString kept = qEnvironmentVariable("GLIMMERDECK_BENCH_SCREENSHOTS");
    if (kept.isEmpty()) {
        writeFirstPaintScreenshots(folder, count);
        return true;
    }
    QDir set(kept + QStringLiteral("/%1").arg(count));
    const QString complete = set.filePath(QStringLiteral(".complete"));
    if (!QFile::exists(complete)) {
        set.removeRecursively();
        if (!QDir().mkpath(set.path())) return false;
        writeFirstPaintScreenshots(set.path(), count);
        if (!QFile(complete).open(QIODevice::WriteOnly)) return false;
    }
    for (const QString& name : set.entryList(QDir::Files)) {
        const QByteArray from = QFile::encodeName(set.filePath(name));
        const QByteArray to = QFile::encodeName(QDir(folder).filePath(name));
        if (::link(from.constData(), to.constData()) != 0) return false;
    }
    return true;
}

// The app's log line for a launch phase: its uptime in milliseconds and the count it carries.
struct LoggedPhase {
    double uptimeMs = 0;
    std::optional<qint64> count;
};

// Where the app's log first marks `phase`.
std::optional<LoggedPhase> loggedPhase(const test::AppHome& home, const QString& phase) {
    const QRegularExpression line(QStringLiteral("LaunchTiming phase=") + phase +
                                  QStringLiteral(" uptime_ms=([0-9.]+)(?: count=([0-9]+))?"));
    for (const QString& entry : home.supportLog()) {
        if (const auto match = line.match(entry); match.hasMatch()) {
            LoggedPhase logged{match.captured(1).toDouble(), std::nullopt};
            if (match.hasCaptured(2)) logged.count = match.captured(2).toLongLong();
            return logged;
        }
    }
    return std::nullopt;
}

// Whether the app's cache database holds a saved first page (the app may be writing it meanwhile).
bool holdsSavedFirstPage(const test::AppHome& home) {
    sqlite3* db = nullptr;
    bool saved = false;
    if (sqlite3_open_v2(QFile::encodeName(home.cacheDatabase()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* statement = nullptr;
        // Before the app made the table the statement does not prepare: nothing saved yet.
        if (sqlite3_prepare_v2(db, "SELECT length(data) FROM startup_presentation WHERE key = 1", -1, &statement, nullptr) ==
            SQLITE_OK) {
            saved = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int64(statement, 0) > 0;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return saved;
}

struct FirstPaint {
    std::optional<double> firstThumbnailMs;
    std::optional<double> gridPublishedMs;
    std::optional<LoggedPhase> savedPagePublished; // shown from the page the previous launch saved
    std::optional<double> handoffMs;                // the live grid took over
    std::optional<double> pageSavedMs;              // this launch's first page is in the database
    std::optional<double> stallMaxMs;               // the app's, from its windows' ping answers
    QStringList phases;                             // every phase the log marks, "name ms-from-start"
};

// The app logs its phases on the monotonic clock since boot: the launch is measured from just before
// the program starts on that clock.
double monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Starts the app and waits for its first thumbnail and the grid's first publication; with
// `untilPageSaved`, also until its first page is saved for the next launch.
FirstPaint launchUntilFirstThumbnail(const test::AppHome& home, bool untilPageSaved) {
    const double startedMs = monotonicMs();
    test::AppProcess app(home);
    const QByteArray display = qgetenv("DISPLAY");
    std::optional<bench::AppWindowPingProbe> pings;
    if (!display.isEmpty()) pings.emplace(display, app.pid());
    // When the log first marks `phase`, from the start.
    const auto since = [&home, startedMs](const QString& phase) -> std::optional<double> {
        const auto logged = loggedPhase(home, phase);
        if (!logged) return std::nullopt;
        return logged->uptimeMs - startedMs;
    };
    FirstPaint seen;
    QElapsedTimer waiting;
    waiting.start();
    while (waiting.elapsed() < 180'000 && app.isRunning()) {
        if (!seen.firstThumbnailMs) seen.firstThumbnailMs = since(QStringLiteral("thumbnailViewImageAssigned"));
        if (!seen.gridPublishedMs) seen.gridPublishedMs = since(QStringLiteral("initialGridPublishEnd"));
        if (untilPageSaved && !seen.pageSavedMs && holdsSavedFirstPage(home)) seen.pageSavedMs = monotonicMs() - startedMs;
        if (seen.firstThumbnailMs && seen.gridPublishedMs && (!untilPageSaved || seen.pageSavedMs)) break;
        QThread::msleep(50);
    }
    if (pings) {
        pings->stop();
        if (pings->sawWindow()) seen.stallMaxMs = pings->longestStallMs();
    }
    seen.savedPagePublished = loggedPhase(home, QStringLiteral("startupSavedPreviewPublished"));
    if (seen.savedPagePublished) seen.savedPagePublished->uptimeMs -= startedMs;
    seen.handoffMs = since(QStringLiteral("startupPreviewHandoff"));
    const QRegularExpression phaseLine(QStringLiteral("LaunchTiming phase=([A-Za-z0-9]+) uptime_ms=([0-9.]+)"));
    for (const QString& entry : home.supportLog()) {
        if (const auto match = phaseLine.match(entry); match.hasMatch()) {
            seen.phases.append(match.captured(1) + QLatin1Char(' ') +
                               QString::number(match.captured(2).toDouble() - startedMs, 'f', 0));
        }
    }
    app.signal(SIGTERM);
    app.waitForExit(60s);
    return seen;
}

void BM_MainWindowFirstPaint(benchmark::State& state) {
    const int count = int(state.range(0));
    QTemporaryDir root;
    test::AppHome::Options options;
    options.screenshotCount = 0;
    options.installModels = false;
    options.launchTiming = true;
    options.debugLog = true; // the launch phases are info lines
    options.onDisplay = true;
    // A watched folder: the launch's walk over saved folders is what lets it save its first page.
    options.watchedFolders = {QStringLiteral("Shots")};
    const test::AppHome home(root.path(), options);
    if (!placeFirstPaintScreenshots(home.home() + QStringLiteral("/Shots"), count)) {
        state.SkipWithError("the kept screenshots could not be linked into the home");
        return;
    }
    const double referenceMs = bench::idleLongestStallMs();
    for (auto _ : state) {
        const FirstPaint cold = launchUntilFirstThumbnail(home, true);
        // Where the first launch's time went, for a reader of the run.
        for (const QString& phase : cold.phases) std::fprintf(stderr, "cold %d %s\n", count, qPrintable(phase));
        // The next launch starts from what the first one stored; its log goes to a new file.
        QDir(home.home() + QStringLiteral("/.local/state/Glimmerdeck/Logs")).removeRecursively();
        const FirstPaint warm = launchUntilFirstThumbnail(home, false);
        if (!cold.firstThumbnailMs || !warm.firstThumbnailMs) {
            state.SkipWithError("the window showed no thumbnail");
            return;
        }
        if (!cold.pageSavedMs) {
            state.SkipWithError("the first launch saved no first page");
            return;
        }
        // Painted from the saved page: it was shown before the first thumbnail, and the live grid came after.
        const bool warmFromSavedPage = warm.savedPagePublished && warm.savedPagePublished->uptimeMs <= *warm.firstThumbnailMs &&
                                       (!warm.handoffMs || *warm.handoffMs >= *warm.firstThumbnailMs);
        state.SetIterationTime(*warm.firstThumbnailMs / 1000);
        state.counters["first_thumbnail_ms"] = *cold.firstThumbnailMs;
        state.counters["cold_first_thumbnail_ms"] = *cold.firstThumbnailMs;
        state.counters["cold_grid_published_ms"] = cold.gridPublishedMs.value_or(-1);
        state.counters["cold_saved_page_shown"] = cold.savedPagePublished ? 1 : 0;
        state.counters["cold_page_saved_ms"] = *cold.pageSavedMs;
        state.counters["warm_first_thumbnail_ms"] = *warm.firstThumbnailMs;
        state.counters["warm_grid_published_ms"] = warm.gridPublishedMs.value_or(-1);
        state.counters["warm_saved_page_ms"] = warm.savedPagePublished ? warm.savedPagePublished->uptimeMs : -1;
        state.counters["warm_saved_page_assets"] =
            warm.savedPagePublished ? double(warm.savedPagePublished->count.value_or(0)) : 0;
        state.counters["warm_handoff_ms"] = warm.handoffMs.value_or(-1);
        state.counters["warm_first_thumbnail_from_saved_page"] = warmFromSavedPage ? 1 : 0;
        state.counters["cold_stall_max_ms"] = cold.stallMaxMs.value_or(-1);
        state.counters["warm_stall_max_ms"] = warm.stallMaxMs.value_or(-1);
        bench::reportStall(state, std::max(cold.stallMaxMs.value_or(-1), warm.stallMaxMs.value_or(-1)), referenceMs);
        state.counters["screenshots"] = count;
        state.counters["on_display"] = qEnvironmentVariableIsEmpty("DISPLAY") ? 0 : 1;
    }
}

} // namespace

BENCHMARK(BM_MainWindowFirstPaint)->Arg(10'000)->Arg(50'000)->Arg(100'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

namespace {

void BM_OpenGlimmerdeckFirstPaint(benchmark::State& state) {
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        state.SkipWithError("needs an X display (run it under Xvfb)");
        return;
    }
    QTemporaryDir root;
    test::AppHome::Options options;
    options.screenshotCount = 0;
    options.launchTiming = true;
    options.debugLog = true;
    options.onDisplay = true;
    options.firstRun = true;
    options.watchedFolders = {QStringLiteral("Shots")};
    const test::AppHome home(root.path(), options);
    const QString shots = home.home() + QStringLiteral("/Shots");
    writeFirstPaintScreenshots(shots, 1'000);
    {
        // Chosen in the sources step before: the step lets the window go on.
        Settings settings(home.settingsFile());
        settings.setDataList(QStringLiteral("SavedFolderBookmarks"), {platform::FolderBookmark::scoped(shots).encode()});
        settings.sync();
    }
    test::XTestKeyboard keyboard(display);
    const std::uint8_t returnKey = keyboard.keyCodeOf(0xff0d);
    if (!keyboard.isConnected() || returnKey == 0) {
        state.SkipWithError("no keyboard on the display");
        return;
    }
    for (auto _ : state) {
        test::AppProcess app(home);
        QThread::msleep(5'000); // the window is up
        // Return until set-up completes; the press that completed it is the last one before the log says so.
        std::optional<double> pressedMs;
        QElapsedTimer waiting;
        waiting.start();
        while (waiting.elapsed() < 180'000 && app.isRunning()) {
            const double now = monotonicMs();
            keyboard.type({returnKey});
            QThread::msleep(200);
            if (loggedPhase(home, QStringLiteral("rootTask"))) {
                pressedMs = now;
                break;
            }
        }
        std::optional<LoggedPhase> firstThumbnail;
        while (pressedMs && waiting.elapsed() < 180'000 && app.isRunning() && !firstThumbnail) {
            firstThumbnail = loggedPhase(home, QStringLiteral("thumbnailViewImageAssigned"));
            QThread::msleep(20);
        }
        app.signal(SIGTERM);
        app.waitForExit(60s);
        if (!pressedMs || !firstThumbnail) {
            state.SkipWithError(pressedMs ? "the gallery showed no thumbnail" : "set-up did not complete");
            return;
        }
        const double ms = firstThumbnail->uptimeMs - *pressedMs;
        state.SetIterationTime(ms / 1000);
        state.counters["open_to_first_thumbnail_ms"] = ms;
        state.counters["press_resolution_ms"] = 200;
    }
}

} // namespace

BENCHMARK(BM_OpenGlimmerdeckFirstPaint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
