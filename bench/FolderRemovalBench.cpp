// Removing one of 50 watched folders from a window over 50k or 100k screenshots (1,000 or 2,000 in each): from the
// removal until the grid shows the library without the folder's screenshots, through the library's own
// removal (which finds the screenshots only that folder held) and the window's (the library list, the
// window's caches, processing and search). The counters are the longest main-thread stall on the way and
// the slowest of each of the two removals, both on the main thread; the database clean-up that follows
// runs in the background and is not part of it. Beside the stall, the same run's references: one plain
// pass over the library's ids, and the longest stall of an idle event loop (what the machine's load alone does).

#include "CorpusPassReference.h"
#include "MainThreadStallProbe.h"
#include "SceneBenchRig.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace glimmerdeck;
using glimmerdeck::bench::MainThreadStallProbe;
using glimmerdeck::bench::pumpUntil;
using glimmerdeck::bench::SceneBench;

namespace {

constexpr double kStallGoalMs = 16;
constexpr int kFolders = 50;

void BM_SceneFolderRemoval(benchmark::State& state) {
    const int count = int(state.range(0));
    double longest = 0;
    double libraryMs = 0; // the library's removal, until it hands the folder's own screenshots on
    double windowMs = 0;  // the window's hand-over of them: its removal goes on in steps
    std::size_t shown = 0;
    double reference = 0;
    for (auto _ : state) {
        SceneBench bench(count, kFolders);
        QList<QUrl> saved;
        for (int f = 0; f < kFolders; ++f)
            saved.append(QUrl::fromLocalFile(bench.search.folder.filePath(QStringLiteral("Shots %1").arg(f))));
        bench.app.library.setSavedFolders(saved);
        bench.settle();
        const std::size_t expected = std::size_t(count - count / kFolders);

        MainThreadStallProbe probe;
        QElapsedTimer timer;
        probe.start();
        timer.start();
        QElapsedTimer window;
        bench.folders.removeFolder(saved[7], [&](QUrl folder, library::ScreenshotSourceSet owned) {
            libraryMs = std::max(libraryMs, double(timer.nsecsElapsed()) / 1e6);
            window.start();
            bench.scene->handleFolderRemoved(folder, owned);
            windowMs = std::max(windowMs, double(window.nsecsElapsed()) / 1e6);
        });
        if (!pumpUntil([&] {
                return bench.scene->gridStore().filteredAssets().size() == expected && !bench.scene->isApplyingFolderChange() &&
                       !bench.scene->isFollowingLibraryList() && !bench.scene->pendingFilterUpdateTask();
            })) {
            state.SkipWithError("the grid did not drop the folder's screenshots");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
        probe.stop();
        longest = std::max(longest, probe.longestStallMs());
        shown = bench.scene->gridStore().filteredAssets().size();
        reference = bench::corpusPassReferenceMs(bench.photos.assets());
    }
    state.counters["stall_max_ms"] = longest;
    state.counters["reference_ms"] = reference;
    state.counters["idle_reference_ms"] = bench::idleLongestStallMs();
    state.counters["library_removal_ms"] = libraryMs;
    state.counters["window_removal_ms"] = windowMs;
    state.counters["stall_goal_ms"] = kStallGoalMs;
    state.counters["shown"] = double(shown);
    state.counters["screenshots"] = count;
    state.counters["folders"] = kFolders;
}
BENCHMARK(BM_SceneFolderRemoval)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
