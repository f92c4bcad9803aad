/*
 * Times the queue bookkeeping of the visual description service on a large library. Each iteration
 * gets a new service built on stub dependencies, then queues everything, raises the revision of
 * every tenth screenshot and queues those again. The three steps run strictly in turn, each waited
 * for before the next, while building and destroying the service stay outside the timing.
 */
#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "descriptions/LiveVisualDescriptionDependencies.h"
#include "descriptions/LowOCRVisualDescriptionService.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace glimmerdeck;
using namespace glimmerdeck::descriptions;
using library::ScreenshotSource;

ScreenshotSource shot(int index) {
    library::PhotosAsset asset;
    asset.localIdentifier = QStringLiteral("bench-%1").arg(index);
    return ScreenshotSource(asset);
}

// A service that never runs a batch: only its queue and revisions are exercised.
std::shared_ptr<LowOCRVisualDescriptionService> idleService() {
    LowOCRVisualDescriptionDependencies deps;
    deps.loadRecord = [](QString) -> QCoro::Task<std::optional<library::LowOCRVisualDescriptionRecord>> { co_return std::nullopt; };
    deps.storeRecord = [](QString, library::LowOCRVisualDescriptionRecord) -> QCoro::Task<> { co_return; };
    deps.removeRecord = [](QString) -> QCoro::Task<> { co_return; };
    deps.cachedOCR = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    deps.loadImage = [](ScreenshotSource, int) -> QCoro::Task<std::optional<QImage>> { co_return std::nullopt; };
    deps.artifactsAreInstalled = []() -> QCoro::Task<bool> { co_return true; };
    deps.resolveArtifacts = [](CancellationToken) -> QCoro::Task<LowOCRVisualModelArtifactPaths> { co_return {}; };
    deps.cancelArtifactResolution = []() -> QCoro::Task<> { co_return; };
    deps.workerExecution = VisualWorkerExecution::custom(
        [](QString, CancellationToken) -> QCoro::Task<LowOCRVisualWorkerResponse> { co_return {}; });
    deps.prepareModelResidency = [](CancellationToken) -> QCoro::Task<> { co_return; };
    deps.clock = std::make_shared<VirtualClock>();
    deps.makeWorkspaceURL = [] { return QString(); };
    deps.postMetadataInvalidation = [](QStringList) {};
    deps.refreshEmbedding = [](QString, CancellationToken) -> QCoro::Task<bool> { co_return true; };
    deps.reportSearchImprovementStatus = [](bool) {};
    deps.reportSearchIndexImprovement = [] {};
    deps.settings = makeVisualSettingsFingerprint(QStringLiteral("bench"));
    return LowOCRVisualDescriptionService::create(std::move(deps));
}

// Taking the vector by value keeps the tasks alive in this coroutine until the last has finished.
// They are awaited in order, but a QCoro task starts when it is created, so all are already under
// way.
QCoro::Task<> awaitAll(std::vector<QCoro::Task<>> tasks) {
    for (auto& task : tasks) co_await std::move(task);
}

// 100,000 screenshots queued, 10,000 of them changed (their revision raised, which takes them out of
// the queue) and queued again, as the processing pipeline hands them back. Target: under 100 ms.
void BM_VisualDescriptionQueue(benchmark::State& state) {
    QTemporaryDir runtime; // the service clears old workspaces of the private temporary folder at start
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData(), 1);
    QList<ScreenshotSource> all;
    for (int i = 0; i < 100'000; ++i) all.append(shot(i));
    QList<ScreenshotSource> changed;
    for (int i = 0; i < 100'000; i += 10) changed.append(all[i]);

    for (auto _ : state) {
        // A fresh service each time, since the queue of the previous iteration is already filled.
        state.PauseTiming();
        auto service = idleService();
        state.ResumeTiming();

        blockingWait(service->enqueue(all));
        std::vector<QCoro::Task<>> bumps;
        bumps.reserve(std::size_t(changed.size()));
        // Ids come from the index alone, so these match the entries queued just before.
        for (const ScreenshotSource& source : changed) bumps.push_back(service->noteAssetRevision(source.id()));
        blockingWait(awaitAll(std::move(bumps)));
        blockingWait(service->enqueue(changed));

        state.PauseTiming();
        service.reset();
        state.ResumeTiming();
    }
    // Shown beside the result for comparison only; exceeding it does not fail the run.
    state.counters["target_ms"] = 100;
}
BENCHMARK(BM_VisualDescriptionQueue)->Unit(benchmark::kMillisecond);

} // namespace
