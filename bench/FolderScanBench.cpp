/*
 * Times counting and scanning a tree of screenshots, and starting a recursive watcher on a tree of
 * empty folders. Each tree is built on disk at its first use and then shared, so the benchmarks
 * must leave the files as they found them. The goals are only reported as counters beside the
 * results; missing one does not fail a run.
 */
#include "platform/folderwatch/RecursiveFolderWatcher.h"
#include "sources/DesktopScreenshotScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using glimmerdeck::platform::RecursiveFolderWatcher;
using glimmerdeck::sources::DesktopScreenshotScanner;

namespace {

// These two shape the image tree and also give the total both checks expect, 400 * 50 = 20,000, so
// the tree and the checks change together.
constexpr int kFolders = 400;
constexpr int kImagesPerFolder = 50;
constexpr int kWatchedFolders = 2'000;
// The goals, with the file system's cache warm.
constexpr double kCountTargetMs = 50;
constexpr double kScanTargetMs = 200;
constexpr double kWatchStartTargetMs = 100;

// 20,000 small PNGs in 400 folders (20 groups of 20), plus a text file per folder the scan skips. Made once.
const QTemporaryDir& imageTree() {
    // The static holds the directory until the program exits, when QTemporaryDir deletes it.
    static const auto tree = [] {
        auto dir = std::make_unique<QTemporaryDir>();
        const QByteArray png = QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
        for (int f = 0; f < kFolders; ++f) {
            // Folder 45 lands in "group 2/folder 45", so the images lie two levels below the root
            // and are found only by recursion.
            const QString folder = dir->filePath(QStringLiteral("group %1/folder %2").arg(f / 20).arg(f));
            QDir().mkpath(folder);
            for (int i = 0; i < kImagesPerFolder; ++i) {
                QFile file(folder + QStringLiteral("/Screenshot %1.png").arg(i));
                if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) std::abort();
            }
            // Opening for writing is enough to create the file, which stays empty.
            QFile notes(folder + QStringLiteral("/notes.txt"));
            if (!notes.open(QIODevice::WriteOnly)) std::abort();
        }
        return dir;
    }();
    return *tree;
}

// 2,000 empty folders, 40 deep-ish groups of 50.
const QTemporaryDir& folderTree() {
    static const auto tree = [] {
        auto dir = std::make_unique<QTemporaryDir>();
        // Folder 123 becomes "2/123"; mkpath makes the numbered parent as well, so 40 parents come
        // on top of the 2,000 leaves.
        for (int f = 0; f < kWatchedFolders; ++f) QDir().mkpath(dir->filePath(QStringLiteral("%1/%2").arg(f / 50).arg(f)));
        return dir;
    }();
    return *tree;
}

void BM_FolderCount(benchmark::State& state) {
    const QUrl folder = QUrl::fromLocalFile(imageTree().path());
    const DesktopScreenshotScanner scanner;
    // This call, like the tree's creation above, happens before the timed loop.
    scanner.countScreenshotFiles(folder); // warm the cache
    for (auto _ : state) {
        const auto result = scanner.countScreenshotFiles(folder);
        // Checked on every pass, so a fast but incomplete count is not reported as a good time;
        // counting the text files too would give 20,400.
        if (result.count != kFolders * kImagesPerFolder) state.SkipWithError("images missing from the count");
    }
    state.counters["images"] = kFolders * kImagesPerFolder;
    state.counters["target_ms"] = kCountTargetMs;
}

void BM_FolderScan(benchmark::State& state) {
    const QUrl folder = QUrl::fromLocalFile(imageTree().path());
    const DesktopScreenshotScanner scanner;
    // An untimed scan first, for the same warm cache as in the count.
    scanner.scanFolder(folder);
    for (auto _ : state) {
        const auto result = scanner.scanFolder(folder);
        if (result.sources.size() != std::size_t(kFolders * kImagesPerFolder)) state.SkipWithError("images missing from the scan");
    }
    state.counters["images"] = kFolders * kImagesPerFolder;
    state.counters["target_ms"] = kScanTargetMs;
}

// From creation to the first change signal: the open, the inotify instance and a watch per folder.
void BM_WatcherStart(benchmark::State& state) {
    const QString root = folderTree().path();
    for (auto _ : state) {
        bool started = false;
        QElapsedTimer timer;
        timer.start();
        // The callback writes to a local by reference, so the flag is declared before the watcher
        // and outlives it.
        RecursiveFolderWatcher watcher(root, {[&started] { started = true; }, [&state](RecursiveFolderWatcher::StartError) {
                                                  state.SkipWithError("the watcher did not start");
                                              }, {}});
        while (!started && timer.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        // Taken while the watcher still exists: its destruction at the end of the pass is not in
        // the time.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["folders"] = kWatchedFolders;
    state.counters["target_ms"] = kWatchStartTargetMs;
}

} // namespace

BENCHMARK(BM_FolderCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderScan)->Unit(benchmark::kMillisecond);
// Manual time makes the benchmark use the value set in each pass instead of timing the whole loop
// body.
BENCHMARK(BM_WatcherStart)->Unit(benchmark::kMillisecond)->UseManualTime();
