/*
 * Times two queries of the screenshot service, a context window around one screenshot and a fetch
 * by date, over an in-memory library of 50,000 assets. Each benchmark builds a LoadedService once,
 * before its timed loop, and then blocks on the query's task in each iteration. The clock stands
 * still and the calendar is UTC, so "yesterday" covers the same assets on every run. The metadata
 * provider answers with nothing, which leaves stored text and recognition out of the times.
 */
#include "InMemoryScreenshotLibrary.h"
#include "assistant/ScreenshotService.h"
#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "library/CustomAsset.h"

#include <QTimeZone>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace glimmerdeck;
using namespace glimmerdeck::assistant;

constexpr int kLoaded = 50'000;
// Fixed, since both the assets' dates and the service's clock start from it. Yesterday is then 14
// June, assets 721 (23:59) to 2160 (00:00), which are the 1,440 the date query has to find.
const QDateTime kNow(QDate(2024, 6, 15), QTime(12, 0), QTimeZone::utc());

// The loaded library: 50,000 screenshot files, one a minute back from now, each with its record date.
std::shared_ptr<bench::InMemoryScreenshotLibrary> loadedLibrary() {
    auto loaded = std::make_shared<bench::InMemoryScreenshotLibrary>();
    loaded->defaultOCRText = QStringLiteral("Recognised text");
    loaded->assets.reserve(kLoaded);
    for (int i = 0; i < kLoaded; ++i) {
        const QString path = QStringLiteral("/home/user/Pictures/Screenshots/Screenshot %1.png").arg(i);
        // Asset 0 is the newest, at noon on 15 June, and asset 49,999 the oldest, at 18:41 on 11
        // May. The list therefore runs from new to old.
        loaded->assets.append(library::CustomAsset(path, QUrl::fromLocalFile(path), kNow.addSecs(-60 * i), 250'000, kNow));
    }
    return loaded;
}

// No method here waits for anything, so the provider adds hardly any time to a query.
class NoMetadata final : public ScreenshotMetadataProviding {
public:
    QCoro::Task<std::optional<QString>> ocrText(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<library::ScreenshotInfo>> cachedInfo(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<sources::ScreenshotContext>> captureContext(QString) override { co_return std::nullopt; }
    QCoro::Task<> recognizeAndCacheText(library::ScreenshotSource) override { co_return; }
    QCoro::Task<CaptureDateMap> captureDates() override { co_return {}; }
    QCoro::Task<QList<OverlapCandidate>> overlapCandidates(QList<RetrievalCandidate>, QStringList) override {
        co_return {};
    }
};

struct LoadedService {
    // Declared before the service, so it is filled before the constructor body hands it over. The
    // benchmark and the service share this one object.
    std::shared_ptr<bench::InMemoryScreenshotLibrary> library = loadedLibrary();
    std::unique_ptr<ScreenshotService> service;

    LoadedService() {
        ScreenshotService::Dependencies dependencies;
        dependencies.library = library;
        dependencies.metadata = std::make_shared<NoMetadata>();
        dependencies.clock = std::make_shared<VirtualClock>(kNow);
        dependencies.calendar = [] { return platform::CalendarLocale{QStringLiteral("en_US"), QStringLiteral("UTC")}; };
        service = std::make_unique<ScreenshotService>(std::move(dependencies));
    }
};

// The three screenshots before and after one in the middle: the whole library ordered by capture
// date first. Target: 100 ms.
void BM_ContextWindowOverFiftyThousandLoaded(benchmark::State& state) {
    LoadedService loaded;
    // Asset 25,000 has far more than three neighbours on either side, so neither end of the
    // library cuts the window short.
    const QString target = loaded.library->assets[kLoaded / 2].id();
    for (auto _ : state) {
        const ScreenshotContextWindowResult window = blockingWait(loaded.service->contextWindow(target, 3, 3, true));
        benchmark::DoNotOptimize(window.totalFound);
    }
    // Shown beside the result for comparison. Nothing fails when the time is above it.
    state.counters["target_ms"] = 100;
}
// Goes by wall time, so work or waiting outside this thread counts as well.
BENCHMARK(BM_ContextWindowOverFiftyThousandLoaded)->Unit(benchmark::kMillisecond)->UseRealTime();

// Yesterday's 1,440 screenshots out of 50,000, the newest 20 built into records. Target: 100 ms.
void BM_FetchByDateOverFiftyThousandLoaded(benchmark::State& state) {
    LoadedService loaded;
    for (auto _ : state) {
        const ScreenshotService::ScreenshotsByDate found =
            blockingWait(loaded.service->fetchScreenshotsByDate(QStringLiteral("yesterday"), 20));
        benchmark::DoNotOptimize(found.totalCount);
    }
    state.counters["target_ms"] = 100;
}
BENCHMARK(BM_FetchByDateOverFiftyThousandLoaded)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
