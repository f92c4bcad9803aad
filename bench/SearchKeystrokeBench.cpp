// Keystroke to the first fast-stage publication in the main window's search, at 50,000 screenshots.
// The real search engine and the window's search view model run over a real cache database whose
// recognised texts are generated; the engine's texts are warmed as after a launch. Each sample types a
// word into the search field, lets the 120 ms typing pause pass on a virtual clock, and times (in real
// time, the pause left out) until the lexical stage's results for the word reach the view model. The
// goal is at most 50 ms at the 95th percentile. model_p50_ms is the part the view model spends itself
// (the keystroke and the start of the request, which copies the asset list for the engine).

#include "BenchSearchEngine.h"
#include "core/AsyncKit.h"
#include "core/SQLiteStatement.h"
#include "core/SQLiteStatementCache.h"
#include "core/SQLiteTransaction.h"
#include "core/VirtualClock.h"
#include "library/CustomAsset.h"
#include "search/SearchEngine.h"
#include "SyntheticScreenText.h"
#include "ui/search/SearchViewModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimeZone>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace glimmerdeck;
using namespace std::chrono_literals;

namespace {

constexpr int kScreenshots = 50000;
constexpr int kSamples = 60;
constexpr double kGoalP95Ms = 50;

bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > std::chrono::milliseconds(limit).count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto rank = std::size_t(std::ceil(share * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// The window's search engine over a cache database of generated recognised texts, and the window's
// search view model over the whole library.
struct KeystrokeWorld {
    bench::BenchSearchEngine search;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<ui::SearchViewModel> model;
    library::ScreenshotSourceSet assets;
    std::vector<QString> words;

    KeystrokeWorld() {
        writeTexts();
        model = std::make_unique<ui::SearchViewModel>(
            *search.engine, ui::SearchViewModel::Dependencies{search.hidden, clock, nullptr}, search.notifications);
        model->attachLibraryAssets(assets);
        // As after a launch: the recognised texts are in memory and indexed.
        if (!pumpUntil([this] {
                const auto& warm = search.engine->metadataCache().warmTask;
                return !warm || warm->isFinished();
            }, 600s))
            throw std::runtime_error("the engine's texts did not warm");
    }
    ~KeystrokeWorld() { model.reset(); }

    void writeTexts() {
        bench::SyntheticScreenText source(20261219);
        const std::vector<QString>& vocabulary = source.words();
        // Words that occur a few dozen to a few hundred times, as people search for them.
        for (std::size_t rank = 400; words.size() < std::size_t(kSamples); rank += 997)
            words.push_back(vocabulary[rank % 8000]);
        sqlite3* db = nullptr;
        if (sqlite3_open(QFile::encodeName(search.cache.databasePath()).constData(), &db) != SQLITE_OK)
            throw std::runtime_error("cannot open the cache database");
        {
            SQLiteStatementCache statements(db); // prepared once, reset after each row
            const QString insert = QStringLiteral("INSERT INTO ocr_cache(asset_id, data, created_at, updated_at) "
                                                  "VALUES (?, ?, 1700000000, 1700000000)");
            SQLiteTransaction transaction(db, SQLiteTransaction::Mode::immediate);
            const QDateTime first(QDate(2024, 1, 1), QTime(8, 0), QTimeZone::utc());
            for (int i = 0; i < kScreenshots; ++i) {
                const QString file = search.folder.filePath(QStringLiteral("Screenshot %1.png").arg(i));
                const QDateTime created = first.addSecs(600LL * i);
                const library::ScreenshotSource asset =
                    library::CustomAsset(file, QUrl::fromLocalFile(file), created, 400000, created);
                statements.statement(insert).bind(1, asset.id()).bind(2, source.nextText()).execute();
                assets.append(asset);
            }
            transaction.commit();
        }
        sqlite3_close(db);
    }
};

void BM_KeystrokeToFastStagePublication(benchmark::State& state) {
    std::unique_ptr<KeystrokeWorld> world;
    try {
        world = std::make_unique<KeystrokeWorld>();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    ui::SearchViewModel& model = *world->model;
    std::vector<double> milliseconds;
    std::vector<double> modelMilliseconds;
    for (auto _ : state) {
        for (const QString& word : world->words) {
            QElapsedTimer timer;
            timer.start();
            model.draftTextDidChange(word);
            QCoreApplication::processEvents(); // the typing timers start
            // The pause passes in no real time; the fast request starts inside the advance.
            world->clock->advance(ui::SearchViewModel::liveTypingSearchDelay);
            // What the model does itself before the engine takes over: the keystroke and the request's start.
            modelMilliseconds.push_back(double(timer.nsecsElapsed()) * 1e-6);
            if (!pumpUntil([&] { return model.search().textSearchResultsQuery() == word; }, 30s)) {
                state.SkipWithError("no fast-stage publication");
                return;
            }
            milliseconds.push_back(double(timer.nsecsElapsed()) * 1e-6);
            // The request runs out before the next word; the settle request never starts.
            pumpUntil([&] {
                return model.requestCoordinator().state.execution.kind !=
                       ui::SearchRequestCoordinator::Execution::Kind::active;
            }, 30s);
        }
    }
    state.counters["p50_ms"] = percentile(milliseconds, 0.5);
    state.counters["p95_ms"] = percentile(milliseconds, 0.95);
    state.counters["max_ms"] = percentile(milliseconds, 1.0);
    state.counters["model_p50_ms"] = percentile(modelMilliseconds, 0.5);
    state.counters["goal_p95_ms"] = kGoalP95Ms;
    state.counters["screenshots"] = kScreenshots;
}
BENCHMARK(BM_KeystrokeToFastStagePublication)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
