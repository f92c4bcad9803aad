#include "core/AsyncSemaphore.h"
#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "processing/ScreenshotStateMachine.h"

#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

namespace {

using namespace glimmerdeck;
using namespace glimmerdeck::processing;
using library::CustomAsset;
using library::ScreenshotSource;

ScreenshotSource shot(int i) {
    const QString path = QStringLiteral("/home/user/Pictures/Screenshots/Screenshot %1.png").arg(i);
    return ScreenshotSource(CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, 1024 + i, std::nullopt));
}

// Admission reaches nothing outside the ledger; these stand in for the rest.
struct Idle final : models::ModelReadinessProviding, ScreenshotProcessingProviding, PhotosPersisting,
                    EmbeddingIndexMigrating, OrphanedAssetReclaiming, SearchAssetMigrating, CoreProcessingLifecycle,
                    PhotosLibraryProviding, ProcessingPersistenceProviding, ProcessingResourceManaging,
                    NetworkConnectivityProviding, ProcessingFinishedNotifying, SearchIndexCatalogProviding {
    QCoro::Task<> loadSearchModels(bool) override { co_return; }
    bool areProcessingModelsReady() const override { return false; }
    bool canSkipBlockingLoad() const override { return false; }
    bool needsBackgroundWarmUp() const override { return false; }
    void startBackgroundWarmUp() override {}
    QCoro::Task<ScreenshotProcessingService::BatchResult> processScreenshots(QList<ScreenshotSource>,
                                                                             ScreenshotProcessingService::Options,
                                                                             CancellationToken) override {
        co_return ScreenshotProcessingService::BatchResult{};
    }
    QCoro::Task<std::optional<QString>> assetIdForFingerprint(QString) override { co_return std::nullopt; }
    QCoro::Task<> migrateAssetIdentity(QString, QString) override { co_return; }
    QCoro::Task<QSet<QString>> fingerprintCatalog() override { co_return {}; }
    QCoro::Task<SearchIndexCatalogSnapshot> catalogSnapshot() override { co_return {}; }
    QCoro::Task<library::PersistentIDCatalogSnapshot> fingerprintCatalogSnapshot() override { co_return {}; }
    QCoro::Task<bool> migrateEmbeddingIdentity(QString, QString) override { co_return false; }
    QCoro::Task<bool> reclaimOrphanedAsset(QString) override { co_return false; }
    QCoro::Task<> migrateAsset(QString, QString) override { co_return; }
    QCoro::Task<std::int64_t> begin() override { co_return 0; }
    QCoro::Task<> end(std::int64_t, QList<ScreenshotSource>) override { co_return; }
    QCoro::Task<library::PersistentIDCatalogSnapshot> assetDateCatalogSnapshot() override {
        co_return library::PersistentIDCatalogSnapshot::unavailable();
    }
    bool isPhotosLibraryEnabled() const override { return true; }
    QCoro::Task<> recordAssetDates(QList<library::AssetDateRecord>) override { co_return; }
    QCoro::Task<> pauseDeferredEnrichment() override { co_return; }
    QCoro::Task<> resumeDeferredEnrichment() override { co_return; }
    QCoro::Task<> releaseProcessingResources(std::shared_ptr<TaskHandle>) override { co_return; }
    QCoro::Task<> restoreProcessingResources() override { co_return; }
    bool isOnline() const override { return true; }
    void postProcessingFinished(const std::optional<QString>&) override {}
};

// 50,000 detected screenshots admitted against 100,000 known ids (half of the detected among them).
// Target: under 50 ms.
void BM_StateMachineAdmission(benchmark::State& state) {
    QTemporaryDir dir;
    auto idle = std::make_shared<Idle>();
    auto ledger = std::make_shared<ScreenshotWorkLedger>();
    for (int i = 0; i < 100'000; ++i) ledger->knownEmbeddingIDs.insert(shot(i * 2).id());
    AsyncSemaphore decodeLimiter(1);
    auto runner = std::make_shared<ScreenshotProcessingRunner>(ScreenshotProcessingRunner::Dependencies{
        idle, idle, idle, idle, idle, idle, {nullptr, nullptr, &decodeLimiter},
        [](QString) -> QCoro::Task<bool> { co_return false; }});
    ScreenshotStateMachine machine({idle, runner, idle, idle, idle, idle, idle, idle}, ledger, nullptr,
                                   std::make_shared<Settings>(dir.filePath(QStringLiteral("bench.ini"))),
                                   std::make_shared<VirtualClock>());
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
        const ScreenshotAssetSet batch = queue.takeFirst(ScreenshotStateMachine::batchSize);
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
