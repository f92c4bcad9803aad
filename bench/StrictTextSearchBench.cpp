/*
 * Times ScreenshotService::textSearch over a synthetic corpus and sets two single-threaded figures
 * beside it, a plain scan and the bare matching. The cases are registered during static
 * initialisation; the first one to run builds the corpus and the later ones share it. Each case
 * searches through one service, records wall time by hand, and runs the two reference passes only
 * after its timed loop, so their cost stays out of the reported time.
 */
#include "InMemoryScreenshotLibrary.h"
#include "SyntheticScreenText.h"
#include "assistant/ScreenshotService.h"
#include "assistant/TextMatchEvaluation.h"
#include "core/AsyncKit.h"
#include "library/CustomAsset.h"

#include <QTimeZone>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace glimmerdeck;
using namespace glimmerdeck::assistant;
using glimmerdeck::bench::SyntheticScreenText;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScreenshots = 10'000;
constexpr qsizetype kTextLength = 2'000;
constexpr double kGoalMs = 250;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The texts are held apart from the library as well, so the reference passes walk plain strings
// and never touch the library's records.
struct Corpus {
    std::shared_ptr<bench::InMemoryScreenshotLibrary> library = std::make_shared<bench::InMemoryScreenshotLibrary>();
    QStringList texts;
};

// 10k screenshots with 2,000 characters of recognised text each, dated on their records.
const Corpus& corpus() {
    // A function-local static is built once, on the first call. strictTextSearch makes that call
    // before its timed loop, so no iteration pays for the build.
    static const Corpus built = [] {
        Corpus corpus;
        SyntheticScreenText generator(26);
        for (int i = 0; i < kScreenshots; ++i) {
            QString text;
            while (text.size() < kTextLength) text += generator.nextText();
            // The last piece appended usually overshoots, so the end is cut, perhaps inside a
            // word, to give each record exactly kTextLength characters.
            text.truncate(kTextLength);
            const QString path = QStringLiteral("/bench/shots/shot-%1.png").arg(i);
            const QDateTime created(generator.nextDay(), QTime(12, 0), QTimeZone::utc());
            library::ScreenshotSource asset = library::CustomAsset(path, QUrl::fromLocalFile(path), created, 1000, created);
            // The record must take its copies of the asset and text before the two moves below
            // give them away.
            corpus.library->records.insert(path, library::SearchResult{asset, text, std::nullopt, std::nullopt, 1.0, 0});
            corpus.library->assets.append(std::move(asset));
            corpus.texts.append(std::move(text));
        }
        return corpus;
    }();
    return built;
}

// The reference beside the figure: one thread reading every text once with a plain case-insensitive
// search for the query's first word, the least any search over the texts does.
double plainScanMs(const QString& word, int& hits) {
    const auto start = Clock::now();
    hits = 0;
    for (const QString& text : corpus().texts) hits += text.contains(word, Qt::CaseInsensitive) ? 1 : 0;
    return millisecondsSince(start);
}

// The matching alone, one thread, no orchestration.
double serialEvaluationMs(const QString& query, const QString& matchMode) {
    const auto start = Clock::now();
    const TextMatchQuery prepared = prepareTextMatchQuery(query, matchMode);
    int matches = 0;
    for (const QString& text : corpus().texts) {
        matches += evaluateTextMatch(prepared, QStringLiteral("shot.png"), text, std::nullopt) ? 1 : 0;
    }
    // Keeps the count observable, so the compiler can't drop the matching loop as dead work.
    benchmark::DoNotOptimize(matches);
    return millisecondsSince(start);
}

void strictTextSearch(benchmark::State& state, const QString& query, const QString& matchMode) {
    const Corpus& data = corpus();
    ScreenshotService::Dependencies dependencies;
    dependencies.library = data.library;
    ScreenshotService service(std::move(dependencies));
    qsizetype results = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        results = blockingWait(service.textSearch(query, 10, matchMode)).size();
        // SetIterationTime takes seconds, hence the division: 120 ms is passed as 0.12.
        state.SetIterationTime(millisecondsSince(start) / 1e3);
    }
    int plainHits = 0;
    state.counters["results"] = double(results);
    state.counters["goal_ms"] = kGoalMs;
    // Only the first word is scanned for, so the phrase case looks for "privacy". The call also
    // fills plainHits and must stay ahead of the counter that reads it.
    state.counters["plain_scan_ms"] = plainScanMs(query.split(QLatin1Char(' ')).first(), plainHits);
    state.counters["plain_scan_hits"] = plainHits;
    state.counters["serial_match_ms"] = serialEvaluationMs(query, matchMode);
}

void registerStrictTextSearch() {
    struct Case {
        const char* name;
        QString query;
        QString mode;
    };
    // The no_match query can't turn up by chance: made-up syllables contain no x, and no listed
    // word or phrase holds that run of letters.
    const Case cases[] = {
        {"common_word", QStringLiteral("settings"), QStringLiteral("all_terms")},
        {"phrase", QStringLiteral("privacy policy"), QStringLiteral("phrase")},
        {"two_terms", QStringLiteral("invoice total"), QStringLiteral("all_terms")},
        {"no_match", QStringLiteral("zzqxv"), QStringLiteral("any_term")},
    };
    for (const Case& c : cases) {
        // The query and mode are captured by value because the cases array is gone by the time the
        // benchmark runs.
        benchmark::RegisterBenchmark(
            (std::string("BM_StrictTextSearch/") + c.name + "/n:10000").c_str(),
            [query = c.query, mode = c.mode](benchmark::State& state) { strictTextSearch(state, query, mode); })
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
}

// The comma expression runs the registration while this constant is initialised, before the
// benchmark runner looks up its cases.
const bool registered = (registerStrictTextSearch(), true);

} // namespace
