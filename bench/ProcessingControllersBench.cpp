#include "core/VirtualClock.h"
#include "processing/ProcessingRetryController.h"
#include "processing/ScreenshotAssetSet.h"

#include <QSet>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using glimmerdeck::VirtualClock;
using glimmerdeck::library::CustomAsset;
using glimmerdeck::library::ScreenshotSource;
using glimmerdeck::processing::ProcessingRetryController;

constexpr double kTargetMilliseconds = 5;

// Hands out every entry of a full retry queue: due times spread over a second with ties among each
// hundred, the way failures of consecutive batches arrive. Between iterations the entries are put
// back (untimed).
void BM_RetryTakeDueAssets(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    auto clock = std::make_shared<VirtualClock>();
    ProcessingRetryController controller(ProcessingRetryController::productionRetryDelays, clock);
    QSet<QString> ids;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0) clock->advance(10ms);
        const QString path = QStringLiteral("/home/user/Pictures/Screenshots/Screenshot %1.png").arg(i);
        ids.insert(path);
        controller.recordFailures({ScreenshotSource(CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, 1024 + i, std::nullopt))});
    }
    clock->advance(2s);
    for (auto _ : state) {
        const auto due = controller.takeDueAssets();
        benchmark::DoNotOptimize(due.size());
        state.PauseTiming();
        if (static_cast<int>(due.size()) != count) state.SkipWithError("not every entry was due");
        controller.releaseInFlight(ids);
        state.ResumeTiming();
    }
    state.counters["target_ms"] = kTargetMilliseconds;
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(BM_RetryTakeDueAssets)->Arg(10'000)->Unit(benchmark::kMillisecond);
