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

// The loaded library: 50,000 screenshot files, one a minute back from now, each with its record date.
constexpr int kLoaded = 50'000;
const QDateTime kNow(QDate(2024, 6, 15), QTime(12, 0), QTimeZone::utc());

class LoadedLibrary final : public ScreenshotLibraryProviding {
public:
    LoadedLibrary() {
        m_assets.reserve(kLoaded);
        for (int i = 0; i < kLoaded; ++i) {
            const QString path = QStringLiteral("/home/user/Pictures/Screenshots/Screenshot %1.png").arg(i);
            m_assets.append(library::CustomAsset(path, QUrl::fromLocalFile(path), kNow.addSecs(-60 * i), 250'000, kNow));
        }
    }
    const QList<library::ScreenshotSource>& assets() const { return m_assets; }

    QCoro::Task<sources::LibrarySnapshot> snapshot() override { co_return sources::LibrarySnapshot{}; }
    QCoro::Task<QList<library::ScreenshotSource>> allSources() override {
        QList<library::ScreenshotSource> copy = m_assets;
        co_return copy;
    }
    QCoro::Task<QList<library::ScreenshotSource>> sources(QStringList) override { co_return {}; }
    QCoro::Task<QList<RetrievalCandidate>> semanticCandidates(QString, int) override { co_return {}; }
    QCoro::Task<QList<library::SearchResult>> lexicalSearchResults(QString, int) override { co_return {}; }
    QCoro::Task<QList<library::ScreenshotSource>> visualSearch(QString, int, QList<library::ScreenshotSource>) override {
        co_return {};
    }
    QCoro::Task<QList<library::ScreenshotSource>> gatedSemanticSearch(QString, int,
                                                                      QList<library::ScreenshotSource>) override {
        co_return {};
    }
    QCoro::Task<library::SearchResult> makeSearchResult(library::ScreenshotSource asset) override {
        co_return library::SearchResult{asset, QStringLiteral("Recognised text"), std::nullopt, std::nullopt, 1.0, 0};
    }
    LexicalMatch lexicalMatch(const QString&, const std::optional<QString>&, const std::optional<QString>&) const override {
        return {};
    }

private:
    QList<library::ScreenshotSource> m_assets;
};

class NoMetadata final : public ScreenshotMetadataProviding {
public:
    QCoro::Task<std::optional<QString>> ocrText(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<library::ScreenshotInfo>> cachedInfo(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<sources::ScreenshotContext>> captureContext(QString) override { co_return std::nullopt; }
    QCoro::Task<CaptureDateMap> captureDates() override { co_return {}; }
    QCoro::Task<QList<OverlapCandidate>> overlapCandidates(QList<RetrievalCandidate>, QStringList) override {
        co_return {};
    }
};

struct LoadedService {
    std::shared_ptr<LoadedLibrary> library = std::make_shared<LoadedLibrary>();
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
    const QString target = loaded.library->assets()[kLoaded / 2].id();
    for (auto _ : state) {
        const ScreenshotContextWindowResult window = blockingWait(loaded.service->contextWindow(target, 3, 3, true));
        benchmark::DoNotOptimize(window.totalFound);
    }
    state.counters["target_ms"] = 100;
}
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
