// The processing runner's preflight over a large library: filtering only, no fingerprint checks.
#include "core/AsyncKit.h"
#include "core/AsyncSemaphore.h"
#include "processing/ScreenshotProcessingRunner.h"

#include <benchmark/benchmark.h>

using namespace glimmerdeck;
using namespace glimmerdeck::processing;

namespace {

// Services the filtering never reaches.
class UnusedStores final : public ScreenshotProcessingProviding,
                           public CoreProcessingLifecycle,
                           public PhotosPersisting,
                           public EmbeddingIndexMigrating,
                           public OrphanedAssetReclaiming,
                           public SearchAssetMigrating {
public:
    // The co_return makes this a coroutine, so the empty result reaches the caller through the
    // task like a real service's answer.
    QCoro::Task<ScreenshotProcessingService::BatchResult> processScreenshots(QList<library::ScreenshotSource>,
                                                                            CancellationToken) override {
        co_return ScreenshotProcessingService::BatchResult();
    }
    QCoro::Task<std::int64_t> begin() override { co_return 0; }
    QCoro::Task<> end(std::int64_t, QList<library::ScreenshotSource>) override { co_return; }
    // Lookups report no match, and the migration and reclaiming calls that return a flag report
    // nothing done, so the class needs no state between calls.
    QCoro::Task<std::optional<QString>> assetIdForFingerprint(QString) override { co_return std::nullopt; }
    QCoro::Task<> migrateAssetIdentity(QString, QString) override { co_return; }
    QCoro::Task<QSet<QString>> fingerprintCatalog() override { co_return {}; }
    QCoro::Task<QSet<QString>> photosMetadataFingerprints(QSet<QString>) override { co_return {}; }
    QCoro::Task<bool> migrateEmbeddingIdentity(QString, QString) override { co_return false; }
    QCoro::Task<bool> reclaimOrphanedAsset(QString) override { co_return false; }
    QCoro::Task<> migrateAsset(QString, QString) override { co_return; }
};

// Depends on nothing but i, so calling it again with the same number yields the same id; the
// benchmark relies on this to match list and snapshot. Even numbers give Photos assets (4 becomes
// "4/L0/001"), odd ones files in a folder.
library::ScreenshotSource candidate(int i) {
    if (i % 2 == 0) return library::ScreenshotSource(library::PhotosAsset{QStringLiteral("%1/L0/001").arg(i), {}, 2880, 1800});
    const QString path = QStringLiteral("/home/user/Pictures/Screenshots/Screenshot %1.png").arg(i);
    return library::ScreenshotSource(library::CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, 1, std::nullopt));
}

// 100 000 candidates against snapshots of 100 000 ids each: a third already processed, some known,
// queued or skipped, a tenth repeated, the rest to process. Target: 100 ms per preflight.
void BM_PreflightFilterLargeLibrary(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    QList<library::ScreenshotSource> assets;
    ProcessingPreflightSnapshot snapshot;
    for (int i = 0; i < count; ++i) {
        // Every tenth entry repeats its predecessor: position 9 holds candidate 8 again, leaving
        // 90,000 distinct assets out of 100,000.
        assets.append(candidate(i % 10 == 9 ? i - 1 : i));
        const QString id = candidate(i).id();
        // Numbers from count upwards never occur in the list, so these ids fill a set to its full
        // size without matching any candidate.
        const QString elsewhere = candidate(count + i).id();
        // The differing divisors let the sets overlap: 15 is both processed (15 % 3 == 0) and
        // known (15 % 7 == 1), while 5 is in none of the four.
        snapshot.processedAssetIDs.insert(i % 3 == 0 ? id : elsewhere);
        snapshot.knownEmbeddingIDs.insert(i % 7 == 1 ? id : elsewhere);
        snapshot.pendingOrProcessingIDs.insert(i % 11 == 2 ? id : elsewhere);
        snapshot.skipListAssetIDs.insert(i % 13 == 4 ? id : elsewhere);
    }
    snapshot.isInitialLoadComplete = true;
    snapshot.isPhotosLibraryEnabled = true;

    // Declared before the runner, which is given its address, so that it is destroyed after it.
    AsyncSemaphore decodeLimiter{2};
    const auto stores = std::make_shared<UnusedStores>();
    // One object fills all six service roles, since it implements each of the interfaces.
    ScreenshotProcessingRunner runner({stores, stores, stores, stores, stores, stores, {nullptr, nullptr, &decodeLimiter},
                                       [](QString) -> QCoro::Task<bool> { co_return true; }});
    std::int64_t toProcess = 0;
    for (auto _ : state) {
        const ProcessingPreflightResult result = blockingWait(runner.preflight(assets, snapshot));
        // Overwritten rather than summed, so the counter shows the result of a single preflight,
        // however many iterations ran.
        toProcess = result.assetsToProcess.size();
        benchmark::DoNotOptimize(toProcess);
    }
    // Reported next to the measured time for comparison; exceeding it does not fail the run.
    state.counters["target_ms"] = 100;
    state.counters["to_process"] = static_cast<double>(toProcess);
    state.SetItemsProcessed(state.iterations() * count);
}
// Wall-clock time is used because the CPU time of the calling thread would omit any time it spends
// blocked in blockingWait.
BENCHMARK(BM_PreflightFilterLargeLibrary)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
