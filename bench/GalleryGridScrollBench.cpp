// The gallery grid at 1440 × 900 over 10k and 100k screenshot files, painted by the window's screenshot
// cell into its backing store (run it under Xvfb with QT_QPA_PLATFORM=xcb for the real window's; else
// the offscreen platform's), each cell near the viewport with its thumbnail controller over the app's
// bounded thumbnail cache: the time of each scroll step at a fixed speed (the scroll with its cell
// bindings, its paint and the thumbnails that landed meanwhile) over a minute of scrolling from the top,
// on a first pass with a cold cache and a second one, as p50/p95/p99 and frames over 16.7 ms (goal: p95
// at most 8 ms, none over 16.7 ms); the time until a screenful shows its thumbnails after a jump to the
// middle; the longest main-thread stall (stall_max_ms) beside the probe's reading over an idle loop in
// the same run (reference_ms); and the growth of the resident set while scrolling beside the cache's bound.

#include "BenchFigures.h"
#include "GalleryGridBenchRig.h"
#include "MainThreadStallProbe.h"
#include "SceneBenchRig.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace glimmerdeck;
using glimmerdeck::bench::MainThreadStallProbe;
using glimmerdeck::bench::percentile;
using glimmerdeck::bench::pumpUntil;

namespace {

constexpr int kGridScrollStepPx = 60; // per frame: 3,600 points a second at 60 frames a second
constexpr int kGridScrollSteps = 3'600; // a minute at 60 frames a second
constexpr double kGridFrameMs = 1000.0 / 60;

struct GridScrollPass {
    std::vector<double> stepMs;
    double longestStallMs = 0;
    double peakResidentBytes = 0;
};

void BM_GalleryGridScroll(benchmark::State& state) {
    QTemporaryDir root;
    const bench::GalleryGridBenchFiles files(root.filePath(QStringLiteral("Screenshots")), int(state.range(0)));

    for (auto _ : state) {
        bench::GalleryGridBenchGrid rig(files);
        ui::GalleryGridScrollView& grid = rig.view();
        grid.resize(1440, 900);
        grid.show();
        if (!pumpUntil([&] { return grid.storedSnapshot() != nullptr; })) {
            state.SkipWithError("the layout did not land");
            return;
        }
        QScrollBar& bar = *grid.verticalScrollBar();
        const double residentBefore = bench::residentBytes();
        const double referenceMs = bench::idleLongestStallMs();

        // One pass from the top, one frame a step.
        const auto scrollPass = [&] {
            GridScrollPass pass;
            bar.setValue(0);
            QCoreApplication::processEvents();
            MainThreadStallProbe probe;
            probe.start();
            const int end = std::min(bar.maximum(), kGridScrollSteps * kGridScrollStepPx);
            for (int y = 0; y <= end; y += kGridScrollStepPx) {
                QElapsedTimer step;
                step.start();
                bar.setValue(y);
                // The frame: the scroll's paint and whatever loads landed meanwhile.
                QCoreApplication::processEvents();
                pass.stepMs.push_back(double(step.nsecsElapsed()) / 1e6);
                if (y % (kGridScrollStepPx * 50) == 0) pass.peakResidentBytes = std::max(pass.peakResidentBytes, bench::residentBytes());
            }
            probe.stop();
            pass.longestStallMs = probe.longestStallMs();
            return pass;
        };
        const GridScrollPass cold = scrollPass();
        const GridScrollPass warm = scrollPass();

        // A jump to the middle, which the bounded cache no longer holds: until every bound cell shows.
        QElapsedTimer jump;
        jump.start();
        bar.setValue(bar.maximum() / 2);
        grid.viewport()->repaint();
        const bool shown = pumpUntil([&] { return rig.boundCellsShowThumbnails(); });
        const double jumpMs = double(jump.nsecsElapsed()) / 1e6;
        if (!shown) {
            state.SkipWithError("the screenful after the jump did not show");
            return;
        }

        state.SetIterationTime(percentile(cold.stepMs, 0.95) / 1000.0);
        const auto report = [&state](const char* prefix, const std::vector<double>& steps) {
            const std::string p(prefix);
            state.counters[p + "_p50_ms"] = percentile(steps, 0.50);
            state.counters[p + "_p95_ms"] = percentile(steps, 0.95);
            state.counters[p + "_p99_ms"] = percentile(steps, 0.99);
            state.counters[p + "_max_ms"] = percentile(steps, 1.0);
            state.counters[p + "_over_frame"] =
                double(std::count_if(steps.begin(), steps.end(), [](double ms) { return ms > kGridFrameMs; }));
        };
        report("cold", cold.stepMs);
        report("warm", warm.stepMs);
        state.counters["steps"] = double(cold.stepMs.size());
        state.counters["p95_goal_ms"] = 8;
        state.counters["max_goal_ms"] = kGridFrameMs;
        state.counters["jump_ms"] = jumpMs;
        bench::reportStall(state, std::max(cold.longestStallMs, warm.longestStallMs), referenceMs);
        state.counters["screenshots"] = double(files.ids.size());
        state.counters["rss_growth_MiB"] =
            (std::max(cold.peakResidentBytes, warm.peakResidentBytes) - residentBefore) / (1024.0 * 1024.0);
        state.counters["cache_bound_MiB"] = double(app::LiveScreenshotThumbnailImageCache::costLimit) / (1024.0 * 1024.0);
        state.counters["controllers"] = double(rig.controllers().size());
    }
}

} // namespace

BENCHMARK(BM_GalleryGridScroll)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
