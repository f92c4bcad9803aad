// The main window's grid over a large library: a filter pass with its publication (a common word, a
// date query, 1,000 hidden screenshots; 10k, 50k and 100k screenshots), and the longest main-thread
// stall while 1,000 library changes arrive one after another at 50k and 100k screenshots. Beside each
// stall, the same run's references: one plain pass over the library's ids, and the longest stall of an
// idle event loop (what the machine's load alone does). The scene model runs
// over the real library, its view models, the real search engine and the window's own models; the
// search results a pass ranks are published into the search view model as the engine would.

#include "BenchFigures.h"
#include "CorpusPassReference.h"
#include "MainThreadStallProbe.h"
#include "SceneBenchRig.h"

#include "core/TaskHandle.h"
#include "ui/models/AssetGridStore.h"
#include "ui/models/MainWindowSceneModel.h"
#include "ui/search/SearchViewModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace glimmerdeck;
using glimmerdeck::bench::MainThreadStallProbe;
using glimmerdeck::bench::percentile;
using glimmerdeck::bench::pumpUntil;
using glimmerdeck::bench::SceneBench;
using glimmerdeck::bench::screenshot;

namespace {

constexpr double kStallGoalMs = 16;
constexpr int kBurstChanges = 1000;
constexpr int kHiddenScreenshots = 1000;

enum class PassKind { commonWord, dateQuery, hiddenScreenshots };

// One filter pass and its publication into the grid, from scheduling until the grid shows it (the
// iteration's time), and the longest main-thread stall meanwhile.
void BM_SceneFilterPass(benchmark::State& state) {
    const int count = int(state.range(0));
    const auto kind = PassKind(state.range(1));
    SceneBench bench(count);
    ui::MainWindowSceneModel& scene = *bench.scene;
    if (kind == PassKind::dateQuery) {
        blockingWait(bench.search.engine->ensureDateCache(bench.photos.assets(),
                                                         bench.search.engine->corpusIndex().assetGeneration()));
    }
    if (kind == PassKind::hiddenScreenshots) {
        for (int i = 0; i < kHiddenScreenshots; ++i)
            bench.searchModel().updateHiddenStatus(bench.photos.assets()[std::size_t(i) * 7].id(), true);
        bench.settle();
    }
    std::vector<double> stalls;
    qint64 shown = 0;
    int variant = 0;
    for (auto _ : state) {
        // Each pass differs from the one before, so that none is skipped as already shown.
        ++variant;
        switch (kind) {
        case PassKind::commonWord:
            bench.publishMatches(variant % 2 ? QStringLiteral("invoice") : QStringLiteral("report"), variant % 2 ? 10 : 9);
            break;
        case PassKind::dateQuery:
            bench.publishMatches(variant % 2 ? QStringLiteral("november 15") : QStringLiteral("november 16"), 0);
            break;
        case PassKind::hiddenScreenshots: bench.searchModel().setShowDuplicateResults(variant % 2); break;
        }
        bench.settle(); // what the change itself set off
        MainThreadStallProbe probe;
        probe.start();
        QElapsedTimer timer;
        timer.start();
        const qint64 versionBefore = scene.gridStore().filteredAssetsVersion();
        scene.scheduleFilterUpdate(false);
        if (!pumpUntil([&] { return !scene.pendingFilterUpdateTask(); })) {
            state.SkipWithError("the pass did not end");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
        probe.stop();
        stalls.push_back(probe.longestStallMs());
        if (scene.gridStore().filteredAssetsVersion() == versionBefore && kind != PassKind::hiddenScreenshots) {
            const std::string why = "the pass published nothing new: shown " +
                                    std::to_string(scene.gridStore().filteredAssets().size()) + ", ranked passes " +
                                    std::to_string(scene.rankedFilterPassCount()) + ", date cache " +
                                    std::to_string(bench.search.engine->corpusIndex().dateCache().size());
            state.SkipWithError(why.c_str());
            return;
        }
        shown = qint64(scene.gridStore().filteredAssets().size());
    }
    state.counters["stall_max_ms"] = percentile(stalls, 1.0);
    state.counters["reference_ms"] = bench::corpusPassReferenceMs(bench.photos.assets());
    state.counters["idle_reference_ms"] = bench::idleLongestStallMs();
    state.counters["stall_goal_ms"] = kStallGoalMs;
    state.counters["shown"] = double(shown);
    state.counters["screenshots"] = count;
}
BENCHMARK(BM_SceneFilterPass)
    ->ArgsProduct({{10'000, 50'000, 100'000},
                   {int(PassKind::commonWord), int(PassKind::dateQuery), int(PassKind::hiddenScreenshots)}})
    ->ArgNames({"screenshots", "kind"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

// 1,000 new screenshots reach a library of 50k (or 100k) one at a time, each merged off the main thread, the
// next as soon as the one before is in; the window follows every change. The iteration's time runs until the grid
// shows the last one; the counter is the longest main-thread stall on the way. On a machine too busy for all of
// them to arrive within the limit, the figures are those of the ones that did (`arrived`), and `complete` is 0.
void BM_SceneLibraryChangeBurst(benchmark::State& state) {
    const int count = int(state.range(0));
    double longest = 0;
    double reference = 0;
    int arrived = 0;
    bool complete = true;
    for (auto _ : state) {
        SceneBench bench(count);
        MainThreadStallProbe probe;
        QElapsedTimer timer;
        timer.start();
        probe.start();
        int sent = 0;
        // Each change is merged by the library off the main thread; the next follows once it is in.
        const auto arrivals = TaskHandle::start([&](CancellationToken token) -> QCoro::Task<> {
            for (int i = 0; i < kBurstChanges && !token.isCancelled(); ++i) {
                library::ScreenshotSourceSet one;
                one.append(screenshot(bench.search.folder.path(), -1 - i)); // newer than the rest
                auto merging = bench.app.library.updateAssetsOffMainThread(std::move(one));
                co_await std::move(merging);
                ++sent;
            }
        });
        const auto expected = std::size_t(count + kBurstChanges);
        complete = pumpUntil([&] {
            return sent == kBurstChanges && bench.scene->gridStore().filteredAssets().size() == expected &&
                   !bench.scene->isFollowingLibraryList() && !bench.scene->pendingFilterUpdateTask();
        }, 300'000);
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
        probe.stop();
        arrived = sent;
        // The arrivals hold the rig: they end before it goes.
        arrivals->cancel();
        pumpUntil([&] { return arrivals->isFinished(); });
        longest = std::max(longest, probe.longestStallMs());
        reference = bench::corpusPassReferenceMs(bench.photos.assets());
    }
    state.counters["stall_max_ms"] = longest;
    state.counters["reference_ms"] = reference;
    state.counters["idle_reference_ms"] = bench::idleLongestStallMs();
    state.counters["arrived"] = arrived;
    state.counters["complete"] = complete ? 1 : 0;
    state.counters["stall_goal_ms"] = kStallGoalMs;
    state.counters["changes"] = kBurstChanges;
    state.counters["screenshots"] = count;
}
BENCHMARK(BM_SceneLibraryChangeBurst)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
