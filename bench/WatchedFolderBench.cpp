// The library living with no window over one saved folder: its launch over 10,000 screenshots, and a
// burst of 1,000 more moved into the folder while the real inotify watcher runs. Beside each figure, in
// the same run: one plain listing of the same files, and the longest main-thread stall beside the 16 ms
// of one frame.

#include "HeadlessLibrary.h"
#include "IdleMachineServices.h"
#include "MainThreadStallProbe.h"

#include "core/TaskHandle.h"
#include "library/ViewMode.h"
#include "processing/PersistentCustomAssetFailureRegistry.h"
#include "sources/BookmarkHelper.h"
#include "sources/DesktopScreenshotScanner.h"
#include "sources/IngestionCoordinator.h"
#include "sources/LibrarySearchEngine.h"
#include "sources/LibrarySession.h"
#include "sources/ScreenshotLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace glimmerdeck;
using glimmerdeck::bench::HeadlessLibrary;
using glimmerdeck::bench::MainThreadStallProbe;
using glimmerdeck::sources::DesktopScreenshotScanner;

namespace {

constexpr int kLaunchFiles = 10'000;
constexpr int kBurstFiles = 1'000;
constexpr double kStallTargetMs = 16;
constexpr qint64 kDeadlineMs = 60'000;
// The probe runs on this long after the figure's moment, so that work left behind (a listing after
// the watcher's debounce, say) counts too.
constexpr qint64 kSettleMs = 1'500;

// "watched" with 10,000 small PNGs, and beside it on the same file system "incoming" with the
// 1,000 of the burst. Made once.
struct FolderTree {
    QTemporaryDir root;
    QString watched = root.filePath(QStringLiteral("watched"));
    QString incoming = root.filePath(QStringLiteral("incoming"));
};

const FolderTree& folderTree() {
    static const auto tree = [] {
        auto made = std::make_unique<FolderTree>();
        const QByteArray png = QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
        const auto write = [&png](const QString& folder, const QString& name, int count) {
            QDir().mkpath(folder);
            for (int i = 0; i < count; ++i) {
                QFile file(folder + QLatin1Char('/') + name.arg(i));
                if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) std::abort();
            }
        };
        write(made->watched, QStringLiteral("Screenshot %1.png"), kLaunchFiles);
        write(made->incoming, QStringLiteral("Burst %1.png"), kBurstFiles);
        return made;
    }();
    return *tree;
}

// One plain listing of the folder, in ms; none when it does not hold `expected` files.
std::optional<double> plainListingMs(const QString& folder, int expected) {
    QElapsedTimer timer;
    timer.start();
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString()))
        files += entry.is_regular_file();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    return files == expected ? std::optional(ms) : std::nullopt;
}

// Turns the main thread's event loop until `done` holds; false when `deadlineMs` passed first.
bool runUntil(const std::function<bool()>& done, qint64 deadlineMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadlineMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void runFor(qint64 ms) {
    runUntil([] { return false; }, ms);
}

double msSince(qint64 startNs, qint64 endNs) { return double(endNs - startNs) / 1e6; }

// From starting the sources and the launch until the 10,000 files are in the library's list (the
// iteration's time), until they are queued in the state machine and until the launch ends; the longest
// stall over the launch and a settling second and a half after it; the listings of the folder.
void BM_WatchedFolderLaunch(benchmark::State& state) {
    const FolderTree& tree = folderTree();
    const QUrl folder = QUrl::fromLocalFile(tree.watched);
    const std::optional<double> plainListing = plainListingMs(tree.watched, kLaunchFiles);
    if (!plainListing) state.SkipWithError("the folder does not hold its files");
    double listedMs = 0;
    double queuedMs = 0;
    double launchedMs = 0;
    double stallMs = 0;
    double stallAtMs = 0;
    int listings = 0;
    for (auto _ : state) {
        HeadlessLibrary app(tree.watched);
        MainThreadStallProbe probe;
        QElapsedTimer clock;
        std::optional<qint64> listedNs;
        std::optional<qint64> queuedNs;
        QObject::connect(&app.library, &sources::ScreenshotLibrary::assetsChanged, [&] {
            if (!listedNs && app.library.assets().size() >= std::size_t(kLaunchFiles)) listedNs = clock.nsecsElapsed();
        });
        QObject::connect(&app.library.handOff(), &sources::ScreenshotHandOff::handedOffAssetsChanged, [&] {
            if (!queuedNs && app.queued() >= std::size_t(kLaunchFiles)) queuedNs = clock.nsecsElapsed();
        });
        const int listingsBefore = DesktopScreenshotScanner::listingCount(folder);
        probe.start();
        clock.start();
        app.startLaunch();
        const bool done = runUntil([&] { return listedNs && queuedNs && app.hasLaunched(); }, kDeadlineMs);
        const qint64 launchedNs = clock.nsecsElapsed();
        runFor(kSettleMs);
        probe.stop();
        if (!done) {
            state.SkipWithError("the launch did not bring every file to the list and the queue");
            break;
        }
        listedMs = msSince(0, *listedNs);
        queuedMs = msSince(0, *queuedNs);
        launchedMs = msSince(0, launchedNs);
        stallMs = probe.longestStallMs();
        stallAtMs = probe.longestStallEndMs();
        listings = DesktopScreenshotScanner::listingCount(folder) - listingsBefore;
        state.SetIterationTime(listedMs / 1e3);
    }
    state.counters["files"] = kLaunchFiles;
    state.counters["scan_ms"] = listedMs;
    state.counters["queued_ms"] = queuedMs;
    state.counters["launch_done_ms"] = launchedMs;
    state.counters["plain_listing_ms"] = plainListing.value_or(0);
    state.counters["stall_ms"] = stallMs;
    state.counters["stall_end_at_ms"] = stallAtMs;
    state.counters["target_stall_ms"] = kStallTargetMs;
    state.counters["listings"] = listings;
}

// After a launch over the 10,000 files: 1,000 more moved in (rename(2) from the sibling folder, on a
// thread of its own) until all 1,000 are queued in the state machine (the iteration's time, from the
// first move); when the folder's listing began, which ends the watcher's debounce; the longest stall
// over that and a settling second and a half after it; the listings of the folder. The references: one
// plain listing of the 1,000 files and one of the folder after them.
void BM_WatchedFolderBurst(benchmark::State& state) {
    const FolderTree& tree = folderTree();
    const QUrl folder = QUrl::fromLocalFile(tree.watched);
    const QString canonicalFolder = QFileInfo(tree.watched).canonicalFilePath();
    QStringList names;
    for (int i = 0; i < kBurstFiles; ++i) names << QStringLiteral("Burst %1.png").arg(i);
    const std::optional<double> plainBurstListing = plainListingMs(tree.incoming, kBurstFiles);
    if (!plainBurstListing) state.SkipWithError("the sibling folder does not hold the burst");
    std::optional<double> plainFolderListing;
    double queuedMs = 0;
    double movedMs = 0;
    double listingBeganMs = 0;
    double stallMs = 0;
    double stallAtMs = 0;
    int listings = 0;
    for (auto _ : state) {
        int moved = 0;
        {
            HeadlessLibrary app(tree.watched);
            app.startLaunch();
            const auto launched = [&] { return app.hasLaunched() && app.queued() >= std::size_t(kLaunchFiles); };
            if (!runUntil(launched, kDeadlineMs)) {
                state.SkipWithError("the launch did not queue every file");
                break;
            }
            runFor(kSettleMs); // the watcher's own start settles

            MainThreadStallProbe probe;
            QElapsedTimer clock;
            std::optional<qint64> queuedNs;
            QObject::connect(&app.library.handOff(), &sources::ScreenshotHandOff::handedOffAssetsChanged, [&] {
                if (queuedNs || app.queued() < std::size_t(kLaunchFiles + kBurstFiles)) return;
                for (const QString& name : names) {
                    if (!app.machine.ledger->pendingAssets.contains(canonicalFolder + QLatin1Char('/') + name)) return;
                }
                queuedNs = clock.nsecsElapsed();
            });
            const int listingsBefore = DesktopScreenshotScanner::listingCount(folder);
            qint64 movedNs = 0;
            probe.start();
            clock.start();
            // The watcher's debounce ends as the first listing begins.
            std::atomic<qint64> listingNs = -1;
            DesktopScreenshotScanner::setListingObserver([&](const QUrl&) {
                qint64 none = -1;
                listingNs.compare_exchange_strong(none, clock.nsecsElapsed());
            });
            std::thread mover([&] {
                for (const QString& name : names) {
                    const QByteArray from = QFile::encodeName(tree.incoming + QLatin1Char('/') + name);
                    const QByteArray to = QFile::encodeName(tree.watched + QLatin1Char('/') + name);
                    if (std::rename(from.constData(), to.constData()) != 0) break;
                    ++moved;
                }
                movedNs = clock.nsecsElapsed();
            });
            const bool done = runUntil([&] { return queuedNs.has_value(); }, kDeadlineMs);
            runFor(kSettleMs);
            probe.stop();
            mover.join();
            DesktopScreenshotScanner::setListingObserver({});
            listings = DesktopScreenshotScanner::listingCount(folder) - listingsBefore;
            if (!done || moved != kBurstFiles) {
                state.SkipWithError("the burst did not reach the state machine");
            } else {
                queuedMs = msSince(0, *queuedNs);
                movedMs = msSince(0, movedNs);
                listingBeganMs = msSince(0, listingNs);
                stallMs = probe.longestStallMs();
                stallAtMs = probe.longestStallEndMs();
                state.SetIterationTime(queuedMs / 1e3);
                plainFolderListing = plainListingMs(tree.watched, kLaunchFiles + kBurstFiles);
            }
        }
        // Back where they came from, for the next run; the library has gone, so nothing sees it.
        for (int i = 0; i < moved; ++i) {
            const QByteArray from = QFile::encodeName(tree.watched + QLatin1Char('/') + names[i]);
            const QByteArray to = QFile::encodeName(tree.incoming + QLatin1Char('/') + names[i]);
            if (std::rename(from.constData(), to.constData()) != 0) std::abort();
        }
    }
    state.counters["files"] = kBurstFiles;
    state.counters["queued_ms"] = queuedMs;
    state.counters["moves_ms"] = movedMs;
    state.counters["listing_began_ms"] = listingBeganMs;
    state.counters["debounce_ms"] = double(std::chrono::milliseconds(sources::FolderWatchDriver::kDebounce).count());
    state.counters["plain_listing_ms"] = plainBurstListing.value_or(0);
    state.counters["plain_folder_listing_ms"] = plainFolderListing.value_or(0);
    state.counters["stall_ms"] = stallMs;
    state.counters["stall_end_at_ms"] = stallAtMs;
    state.counters["target_stall_ms"] = kStallTargetMs;
    state.counters["listings"] = listings;
}

} // namespace

BENCHMARK(BM_WatchedFolderLaunch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_WatchedFolderBurst)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
