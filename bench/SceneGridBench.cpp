// The main window's grid over a large library: a filter pass with its publication (a common word, a
// date query, 1,000 hidden screenshots; 10k, 50k and 100k screenshots), and the longest main-thread
// stall while 1,000 library changes arrive one after another at 50k screenshots. The scene model runs
// over the real library, its view models, the real search engine and the window's own models; the
// search results a pass ranks are published into the search view model as the engine would.

#include "BenchSearchEngine.h"
#include "HeadlessLibrary.h"
#include "MainThreadStallProbe.h"

#include "core/TaskHandle.h"
#include "core/VirtualClock.h"
#include "library/CustomAsset.h"
#include "ui/AppCommandRouter.h"
#include "ui/AssetGridStore.h"
#include "ui/FolderViewModel.h"
#include "ui/MainWindowSceneModel.h"
#include "ui/PhotoLibraryViewModel.h"
#include "ui/SearchViewModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace glimmerdeck;
using glimmerdeck::bench::MainThreadStallProbe;

namespace {

constexpr double kStallGoalMs = 16;
constexpr int kBurstChanges = 1000;
constexpr int kHiddenScreenshots = 1000;

bool pumpUntil(const std::function<bool()>& done, qint64 limitMs = 60'000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = std::size_t(std::ceil(share * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Ten minutes apart, the first newest; a negative index is newer still.
library::ScreenshotSource screenshot(const QString& folder, int index) {
    const QDateTime created = QDateTime(QDate(2026, 12, 1), QTime(12, 0), QTimeZone::utc()).addSecs(-600LL * index);
    const QString file =
        QStringLiteral("%1/Shots %2/Screenshot %3.png").arg(folder).arg(std::abs(index) % 8).arg(index);
    return library::CustomAsset(file, QUrl::fromLocalFile(file), created, 400'000, created);
}

// One app's library side with a bound main window scene over `count` screenshots.
struct SceneBench {
    explicit SceneBench(int count) {
        library::ScreenshotSourceSet assets;
        assets.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i) assets.append(screenshot(search.folder.path(), i));
        app.library.setAssets(assets);
        ui::MainWindowSceneModel::Dependencies made;
        made.settings = app.settings;
        made.photos = &photos;
        made.folders = &folders;
        made.searchEngine = search.engine.get();
        made.commandRouter = &router;
        made.hiddenAssets = search.hidden;
        made.clock = clock;
        made.notifications = &search.notifications;
        scene = std::make_unique<ui::MainWindowSceneModel>(app.session, made);
        scene->bindScene();
        scene->searchViewModel().attachLibraryAssets(photos.assets(), [this] {
            if (!scene->publishUnfilteredIfPossible()) scene->scheduleFilterUpdate(false);
        });
        // As after a launch: the engine's caches are warm.
        search::SearchMetadataCache& caches = search.engine->metadataCache();
        pumpUntil([&] {
            return (!caches.warmTask || caches.warmTask->isFinished()) &&
                   (!caches.descriptionWarmTask || caches.descriptionWarmTask->isFinished());
        });
        settle();
    }
    ~SceneBench() { scene.reset(); }

    void settle() {
        pumpUntil([this] { return !scene->isFollowingLibraryList() && !scene->pendingFilterUpdateTask(); });
        for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
    }
    ui::SearchViewModel& searchModel() { return scene->searchViewModel(); }

    // The engine's fast stage for `word` as it would publish it: every `step`-th screenshot matches
    // (none for 0: a date query's text is answered from the dates).
    void publishMatches(const QString& word, int step) {
        searchModel().setSearchText(word); // its debounced search waits on the virtual clock, which stands
        search::SearchExecutionSnapshot snapshot;
        const library::ScreenshotSourceSet& assets = photos.assets();
        for (std::size_t i = 0; step > 0 && i < assets.size(); i += std::size_t(step))
            snapshot.textSearchResults.insert(assets[i].id(), i % 3 ? search::TextMatchType::partial
                                                                    : search::TextMatchType::exact);
        snapshot.textSearchResultsQuery = snapshot.descriptionResultsQuery = snapshot.semanticResultsQuery =
            snapshot.visualResultsQuery = word;
        searchModel().applySnapshot(snapshot);
    }

    bench::HeadlessLibrary app;
    bench::BenchSearchEngine search;
    ui::PhotoLibraryViewModel photos{app.library};
    ui::FolderViewModel folders{app.library};
    ui::AppCommandRouter router;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<ui::MainWindowSceneModel> scene;
};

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
    state.counters["longest_stall_ms"] = percentile(stalls, 1.0);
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

// 1,000 new screenshots reach a library of 50k one at a time, each merged off the main thread, the
// next as soon as the one before is in; the window follows every change. The iteration's time runs until the grid
// shows the last one; the counter is the longest main-thread stall on the way.
void BM_SceneLibraryChangeBurst(benchmark::State& state) {
    const int count = int(state.range(0));
    double longest = 0;
    for (auto _ : state) {
        SceneBench bench(count);
        MainThreadStallProbe probe;
        QElapsedTimer timer;
        timer.start();
        probe.start();
        int sent = 0;
        // Each change is merged by the library off the main thread; the next follows once it is in.
        const auto arrivals = TaskHandle::start([&](CancellationToken) -> QCoro::Task<> {
            for (int i = 0; i < kBurstChanges; ++i) {
                library::ScreenshotSourceSet one;
                one.append(screenshot(bench.search.folder.path(), -1 - i)); // newer than the rest
                auto merging = bench.app.library.updateAssetsOffMainThread(std::move(one));
                co_await std::move(merging);
                ++sent;
            }
        });
        const auto expected = std::size_t(count + kBurstChanges);
        if (!pumpUntil([&] {
                return sent == kBurstChanges && bench.scene->gridStore().filteredAssets().size() == expected &&
                       !bench.scene->isFollowingLibraryList() && !bench.scene->pendingFilterUpdateTask();
            }, 300'000)) {
            state.SkipWithError("the grid did not show every new screenshot");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
        probe.stop();
        longest = std::max(longest, probe.longestStallMs());
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["stall_goal_ms"] = kStallGoalMs;
    state.counters["changes"] = kBurstChanges;
    state.counters["screenshots"] = count;
}
BENCHMARK(BM_SceneLibraryChangeBurst)->Arg(50'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
