#include "ui/gallery/GalleryGridLayout.h"

#include <benchmark/benchmark.h>

#include <random>

using glimmerdeck::ui::GalleryGridLayout;
using glimmerdeck::ui::GalleryGridLayoutInput;
using glimmerdeck::ui::galleryWaterfallLayout;

namespace {

// Mostly landscape screens, some portrait phones, a few unknown (0) ratios.
std::vector<double> galleryBenchRatios(int count) {
    std::mt19937 random(101);
    std::uniform_real_distribution<double> shape(0.4, 2.6);
    std::uniform_int_distribution<int> unknown(0, 49);
    std::vector<double> ratios;
    ratios.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) ratios.push_back(unknown(random) == 0 ? 0 : shape(random));
    return ratios;
}

GalleryGridLayoutInput galleryBenchInput(int count, double width) {
    GalleryGridLayoutInput input;
    input.itemAspectRatios = std::make_shared<const std::vector<double>>(galleryBenchRatios(count));
    input.containerWidth = width;
    return input;
}

void reportPerItem(benchmark::State& state, std::int64_t items, int columns) {
    state.SetItemsProcessed(state.iterations() * items);
    // Seconds per item: flat across list lengths when the layout is linear.
    state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.iterations() * items),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["columns"] = columns;
}

// The background layout of a whole library: args are the item count and the container width.
void BM_GalleryWaterfallLayout(benchmark::State& state) {
    const auto input = galleryBenchInput(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)));
    int columns = 0;
    for (auto _ : state) {
        const auto layout = galleryWaterfallLayout(input);
        columns = layout.columnCount;
        benchmark::DoNotOptimize(layout.contentHeight);
    }
    reportPerItem(state, state.range(0), columns);
}

// The preview the scroll view lays out on the main thread while no background layout has landed.
void BM_GalleryWaterfallPreview96(benchmark::State& state) {
    const auto input = galleryBenchInput(96, static_cast<double>(state.range(0)));
    int columns = 0;
    for (auto _ : state) {
        const auto layout = galleryWaterfallLayout(input);
        columns = layout.columnCount;
        benchmark::DoNotOptimize(layout.contentHeight);
    }
    reportPerItem(state, 96, columns);
    state.counters["budget_ms"] = 16;
}

// One scroll step's range lookup, the viewport moving 37 points a step through the whole content.
void BM_GalleryVisibleRange(benchmark::State& state) {
    const GalleryGridLayout layout = galleryWaterfallLayout(galleryBenchInput(static_cast<int>(state.range(0)), 1300));
    double top = 0;
    std::int64_t covered = 0;
    for (auto _ : state) {
        const auto range = layout.visibleRange(QRectF(0, top, 1300, 900));
        covered += range.second - range.first;
        top += 37;
        if (top > layout.contentHeight) top = 0;
        benchmark::DoNotOptimize(range);
    }
    state.counters["items_in_range"] =
        benchmark::Counter(static_cast<double>(covered), benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_GalleryWaterfallLayout)
    ->ArgsProduct({{10'000, 50'000, 100'000}, {1300, 3840}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryWaterfallPreview96)->Arg(1300)->Arg(3840)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GalleryVisibleRange)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kNanosecond);
