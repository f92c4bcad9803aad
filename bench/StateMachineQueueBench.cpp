#include "IdleMachineServices.h"

#include <benchmark/benchmark.h>

namespace {

using namespace glimmerdeck;
using namespace glimmerdeck::processing;
using glimmerdeck::bench::IdleStateMachine;
using glimmerdeck::bench::shot;

// 50,000 detected screenshots admitted against 100,000 known ids (half of the detected among them).
// Target: under 50 ms.
void BM_StateMachineAdmission(benchmark::State& state) {
    IdleStateMachine idle;
    const auto& ledger = idle.ledger;
    ScreenshotStateMachine& machine = idle.machine;
    for (int i = 0; i < 100'000; ++i) ledger->knownEmbeddingIDs.insert(shot(i * 2).id());
    ScreenshotAssetSet detected;
    for (int i = 0; i < 50'000; ++i) detected.append(shot(i));
    for (auto _ : state) {
        const auto admission = machine.enqueueNewAssets(detected);
        benchmark::DoNotOptimize(admission.added);
        state.PauseTiming();
        ledger->pendingAssets.clear();
        state.ResumeTiming();
    }
    state.counters["target_ms"] = 50;
}
BENCHMARK(BM_StateMachineAdmission)->Unit(benchmark::kMillisecond);

// What a run does to the queue: the first 12 leave it, then the batch's ids are removed from it.
// Target: under 1 ms on a 50,000-screenshot queue.
void BM_StateMachineBatchFromQueue(benchmark::State& state) {
    ScreenshotAssetSet queue;
    int next = 0;
    for (; next < 50'000; ++next) queue.append(shot(next));
    for (auto _ : state) {
        const ScreenshotAssetSet batch = queue.takeFirst(ScreenshotStateMachineDependencies().batchSize);
        QSet<QString> ids;
        for (const auto& asset : batch) ids.insert(asset.id());
        benchmark::DoNotOptimize(queue.removeIds(ids));
        state.PauseTiming();
        while (queue.size() < 50'000) queue.append(shot(next++));
        state.ResumeTiming();
    }
    state.counters["target_ms"] = 1;
}
BENCHMARK(BM_StateMachineBatchFromQueue)->Unit(benchmark::kMicrosecond);

} // namespace
