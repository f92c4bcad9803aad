// The main-thread cost of a new gallery list at library sizes: the aspect ratios the layout reads are
// rebuilt in one pass and the viewport tracker finds its visible cells, and a list change should stay
// well under a frame (16 ms) at 50k screenshots. Also the refresh that applies a screenful of cells'
// first shapes while the list stays, which should cost what was reported at any size.
#include "MainThreadStallProbe.h"
#include "core/VirtualClock.h"
#include "library/CustomAsset.h"
#include "library/PhotosAsset.h"
#include "ui/gallery/GalleryAspectRatioStore.h"
#include "ui/gallery/GalleryViewportTracker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using glimmerdeck::library::ScreenshotSource;
using glimmerdeck::library::ScreenshotSourceSet;

namespace {

// Half files, half Photos items, as a mixed library.
ScreenshotSourceSet galleryBenchList(int count, int offset = 0) {
    ScreenshotSourceSet list;
    list.reserve(std::size_t(count));
    for (int i = offset; i < offset + count; ++i) {
        if (i % 2 == 0) {
            const QString path = QStringLiteral("/home/user/Pictures/Screenshots/Screenshot %1.png").arg(i);
            list.append(ScreenshotSource(
                glimmerdeck::library::CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, 4096 + i, std::nullopt)));
        } else {
            list.append(ScreenshotSource(glimmerdeck::library::PhotosAsset{
                QStringLiteral("8F2C-%1/L0/001").arg(i), std::nullopt, 2880, 1800 + i % 7}));
        }
    }
    return list;
}

// A list change with `measured` files measured (the cells seen so far): the stale ratios are pruned
// and the arrays rebuilt.
void BM_GalleryAspectRatioListChange(benchmark::State& state) {
    const int count = int(state.range(0));
    const int measured = int(state.range(1));
    const ScreenshotSourceSet lists[] = {galleryBenchList(count), galleryBenchList(count, 1)};
    glimmerdeck::ui::GalleryAspectRatioStore store(std::make_shared<glimmerdeck::VirtualClock>());
    store.setAssets(lists[0]);
    for (int i = 0; i < 2 * measured && i < count; i += 2) store.recordCustomAspectRatio(lists[0][std::size_t(i)], 1.6);
    store.cancelPendingRefresh();
    int turn = 0;
    for (auto _ : state) {
        store.setAssets(lists[++turn % 2]);
        benchmark::DoNotOptimize(store.layoutRevision());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// A screenful of cells (24) reports the first shapes of its files, as the grid does while scrolling
// (with the index each cell shows), and the refresh one delay later applies them: the reports, the
// task's wake-up and the refresh with its new revision. stall_max_ms is the slowest of them.
void BM_GalleryAspectRatioReports(benchmark::State& state) {
    const int count = int(state.range(0));
    constexpr int reportsPerRefresh = 24;
    const ScreenshotSourceSet list = galleryBenchList(count);
    const auto clock = std::make_shared<glimmerdeck::VirtualClock>();
    glimmerdeck::ui::GalleryAspectRatioStore store(clock);
    store.setAssets(list);
    const double referenceMs = glimmerdeck::bench::idleLongestStallMs();
    std::size_t next = 0; // files are the even indexes
    double slowestMs = 0;
    for (auto _ : state) {
        QElapsedTimer refresh;
        refresh.start();
        for (int i = 0; i < reportsPerRefresh; ++i, next += 2) {
            store.recordCustomAspectRatio(list[next % list.size()], 1.2 + double(next % 5) / 10, qsizetype(next % list.size()));
        }
        QCoreApplication::processEvents(); // the refresh task starts and waits for its delay
        clock->advance(glimmerdeck::ui::GalleryAspectRatioStore::refreshDelay);
        slowestMs = std::max(slowestMs, double(refresh.nsecsElapsed()) / 1e6);
    }
    benchmark::DoNotOptimize(store.layoutRevision());
    state.counters["screenshots"] = count;
    state.counters["revisions"] = double(store.layoutRevision());
    glimmerdeck::bench::reportStall(state, slowestMs, referenceMs);
}

// A list change with a screenful of visible cells: the visible ones pruned and published.
void BM_GalleryViewportTrackerListChange(benchmark::State& state) {
    const int count = int(state.range(0));
    const ScreenshotSourceSet lists[] = {galleryBenchList(count), galleryBenchList(count, 1)};
    // The grid store's table over the library, built with the library list, not at a list change.
    QHash<QString, ScreenshotSource> library;
    for (const ScreenshotSourceSet& list : lists)
        for (const ScreenshotSource& screenshot : list) library.insert(screenshot.id(), screenshot);
    glimmerdeck::ui::GalleryViewportTracker tracker([&library](const QString& id) -> std::optional<ScreenshotSource> {
        const auto it = library.constFind(id);
        return it == library.cend() ? std::nullopt : std::optional(*it);
    });
    int turn = 0;
    for (auto _ : state) {
        const ScreenshotSourceSet& list = lists[++turn % 2];
        QSet<QString> visible;
        for (std::size_t i = 0; i < 40; ++i) visible.insert(list[i].id());
        tracker.setVisibleAssetIDs(std::move(visible), nullptr);
        tracker.updateAssets(list, nullptr);
        benchmark::DoNotOptimize(tracker.visibleAssetIDs().size());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(BM_GalleryAspectRatioListChange)
    ->Args({5'000, 500})
    ->Args({50'000, 500})
    ->Args({50'000, 25'000})
    ->Unit(benchmark::kMillisecond);
// At most every file once: each iteration reports new ones.
BENCHMARK(BM_GalleryAspectRatioReports)->Arg(10'000)->Arg(100'000)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryViewportTrackerListChange)->Arg(5'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
