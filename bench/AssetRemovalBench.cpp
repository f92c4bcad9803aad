#include "IdleMachineServices.h"

#include <benchmark/benchmark.h>

namespace {

using namespace glimmerdeck;
using namespace glimmerdeck::processing;
using glimmerdeck::bench::IdleStateMachine;
using glimmerdeck::bench::shot;

// A folder of 20,000 screenshots removed from a library of 100,000 processed ones, all tracked in the
// ledger (processed sets, the session's processed list, known embeddings); the other 80,000 remain.
// Target: under 100 ms.
void BM_FolderRemovalOfTwentyThousandAmongOneHundredThousand(benchmark::State& state) {
    IdleStateMachine idle;
    ScreenshotWorkLedger tracked;
    QSet<QString> removed;
    ScreenshotAssetSet remaining;
    for (int i = 0; i < 100'000; ++i) {
        const library::ScreenshotSource asset = shot(i);
        tracked.processedAssetIDs.insert(asset.id());
        tracked.knownEmbeddingIDs.insert(asset.id());
        tracked.processedAssets.append(asset);
        tracked.processedSessionAssetIDs.insert(asset.id());
        if (i % 5 == 0) removed.insert(asset.id());
        else remaining.append(asset);
    }
    const ScreenshotMachineEvent event = ScreenshotMachineEvent::folderRemoved(removed, remaining);
    for (auto _ : state) {
        state.PauseTiming();
        // Copies of their own, as the machine has: a shared copy would be detached inside the timing.
        for (auto [into, from] : {std::pair{&idle.ledger->processedAssetIDs, &tracked.processedAssetIDs},
                                  std::pair{&idle.ledger->knownEmbeddingIDs, &tracked.knownEmbeddingIDs},
                                  std::pair{&idle.ledger->processedSessionAssetIDs, &tracked.processedSessionAssetIDs}}) {
            *into = *from;
            into->detach();
        }
        idle.ledger->processedAssets = tracked.processedAssets;
        idle.machine.addLoadedCount(100'000);
        state.ResumeTiming();
        idle.machine.handle(event);
        benchmark::DoNotOptimize(idle.ledger->processedAssets.size());
    }
    state.counters["target_ms"] = 100;
}
BENCHMARK(BM_FolderRemovalOfTwentyThousandAmongOneHundredThousand)->Unit(benchmark::kMillisecond);

} // namespace
