#include "HeapUsage.h"
#include "SyntheticScreenText.h"
#include "core/AsyncKit.h"
#include "core/SQLiteStatement.h"
#include "core/SQLiteStatementCache.h"
#include "core/SQLiteTransaction.h"
#include "library/CustomAsset.h"
#include "search/BuildDateCache.h"
#include "search/LexicalStageMatcher.h"
#include "search/SearchDateQueryResolver.h"
#include "search/SearchMetadataCache.h"
#include "search/SearchTokenizer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

using namespace glimmerdeck;
using namespace glimmerdeck::search;
using glimmerdeck::bench::heapBytesInUse;
using glimmerdeck::bench::SyntheticScreenText;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kQueriesPerKind = 40;
constexpr qsizetype kIndexBatch = 250; // the warm-up's batch size

const platform::CalendarLocale kCalendar{QStringLiteral("en_US"), QStringLiteral("UTC")};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double megabytes(std::size_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

std::size_t growthBetween(std::size_t before, std::size_t after) { return after - std::min(before, after); }

std::size_t heapGrowthSince(std::size_t before) { return growthBetween(before, heapBytesInUse()); }

// The sample at or above the fraction `p` of the sorted samples, in milliseconds.
double percentileMs(std::vector<double> seconds, double p) {
    std::sort(seconds.begin(), seconds.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * double(seconds.size())));
    return seconds[std::max<std::size_t>(rank, 1) - 1] * 1e3;
}

enum class QueryKind { rareWord, commonWord, phrase, misspelling, date };
constexpr std::array kQueryKinds{QueryKind::rareWord, QueryKind::commonWord, QueryKind::phrase, QueryKind::misspelling,
                                 QueryKind::date};

const char* kindName(QueryKind kind) {
    switch (kind) {
    case QueryKind::rareWord: return "rare_word";
    case QueryKind::commonWord: return "common_word";
    case QueryKind::phrase: return "phrase";
    case QueryKind::misspelling: return "misspelling";
    case QueryKind::date: return "date";
    }
    return "";
}

// One query as typed, and the FTS5 expression it is compared with.
struct Query {
    QString text;
    QString ftsMatch;
};

// A phrase of the words, quoted for FTS5 (no operator inside).
QString ftsPhrase(const QString& text) {
    return QLatin1Char('"') + tokenizeSearchText(text.toLower()).join(QLatin1Char(' ')) + QLatin1Char('"');
}

// A plain FTS5 table over the same texts, in a database file of its own.
class Fts5Table {
public:
    Fts5Table() {
        const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("fts.sqlite")));
        if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the FTS5 database");
        SQLiteStatement(m_db, QStringLiteral("CREATE VIRTUAL TABLE texts USING fts5(body)")).execute();
        m_statements.emplace(m_db);
    }
    ~Fts5Table() {
        m_statements.reset();
        sqlite3_close_v2(m_db);
    }
    Fts5Table(const Fts5Table&) = delete;
    Fts5Table& operator=(const Fts5Table&) = delete;

    void insertAll(const std::vector<QString>& texts) {
        SQLiteTransaction transaction(m_db, SQLiteTransaction::Mode::immediate);
        for (std::size_t row = 0; row < texts.size(); ++row) {
            m_statements->statement(QStringLiteral("INSERT INTO texts(rowid, body) VALUES (?, ?)"))
                .bind(1, row)
                .bind(2, texts[row])
                .execute();
        }
        transaction.commit();
    }

    std::size_t sizeBytes() const {
        SQLiteStatement pages(m_db, QStringLiteral("SELECT page_count * page_size FROM pragma_page_count, pragma_page_size"));
        pages.step();
        return static_cast<std::size_t>(pages.int64(0));
    }

    // The matching rows, as the lexical stage gives its matching assets.
    std::vector<std::int64_t> match(const QString& expression) const {
        SQLiteStatement select = m_statements->statement(QStringLiteral("SELECT rowid FROM texts WHERE texts MATCH ?"));
        select.bind(1, expression);
        std::vector<std::int64_t> rows;
        while (select.step()) rows.push_back(select.int64(0));
        return rows;
    }

private:
    QTemporaryDir m_dir;
    sqlite3* m_db = nullptr;
    mutable std::optional<SQLiteStatementCache> m_statements; // prepared once, like the app's statements
};

// One corpus of a given size with everything the benchmarks read, built once and shared by the
// benchmarks of that size.
struct SearchCorpus {
    int size = 0;
    QStringList ids;
    QHash<QString, QString> texts; // lower-cased recognised texts, as the metadata cache holds them
    SearchCorpusIndex index;
    QHash<QString, QStringList> dateCache;
    std::unique_ptr<LexicalStageMatcher> matcher;
    Fts5Table fts;
    std::array<std::vector<Query>, kQueryKinds.size()> queries;

    // Build figures.
    double preparationSeconds = 0; // normalised and tokenised
    double tokenIndexSeconds = 0;
    double assetListSeconds = 0;
    double dateCacheSeconds = 0;
    double ftsSeconds = 0;
    std::size_t textBytes = 0;
    std::size_t tokenIndexBytes = 0;
    std::size_t dateCacheBytes = 0;
    std::size_t ftsBytes = 0;

    const std::vector<Query>& queriesOf(QueryKind kind) const { return queries[static_cast<std::size_t>(kind)]; }
};

// The matches of one query, kept until the clock has stopped: releasing them is no part of the wait.
struct QueryResult {
    TextMatchMap lexical;
    QStringList dated;
    std::size_t size() const { return std::size_t(lexical.size() + dated.size()); }
};

// What the lexical stage, or the filter pass for a date, does for one query.
QueryResult runQuery(SearchCorpus& corpus, QueryKind kind, const Query& query) {
    if (kind == QueryKind::date) {
        // The date shortcut: resolved, then answered from the date cache alone.
        const auto resolution = SearchDateQueryResolver::resolve(query.text, kCalendar);
        if (!resolution) throw std::logic_error("a date query did not resolve");
        return {{}, SearchDateQueryResolver::assetIDsMatchingDate(corpus.ids, corpus.dateCache, *resolution)};
    }
    // The misspelling is an explicit search, which falls back to classifying every screenshot; the
    // other kinds run as live typing.
    const bool explicitSearch = kind == QueryKind::misspelling;
    return {corpus.matcher->match(query.text, corpus.ids, corpus.texts, explicitSearch), {}};
}

// Whether the index knows the token neither as a token nor inside one.
bool unknownToIndex(const SearchTokenIndex& index, const QString& token) {
    if (index.vocabulary().find(token)) return false;
    bool inside = false;
    index.vocabulary().forEachTermContaining(token, [&](SearchTokenIndex::TermID) { inside = true; });
    return !inside;
}

void chooseQueries(SearchCorpus& corpus, const SyntheticScreenText& source) {
    const std::vector<QString>& words = source.words();
    auto& rare = corpus.queries[std::size_t(QueryKind::rareWord)];
    auto& common = corpus.queries[std::size_t(QueryKind::commonWord)];
    auto& phrases = corpus.queries[std::size_t(QueryKind::phrase)];
    auto& misspelt = corpus.queries[std::size_t(QueryKind::misspelling)];
    auto& dates = corpus.queries[std::size_t(QueryKind::date)];

    // Ranks 8,000 to 40,000 occur a few dozen times in 50,000 texts.
    for (std::size_t i = 0; i < kQueriesPerKind; ++i) {
        const QString& word = words[8000 + i * 800];
        rare.push_back({word, ftsPhrase(word)});
    }
    // The frequent words of three letters or more among the first hundred ranks.
    for (std::size_t rank = 0; common.size() < kQueriesPerKind; ++rank) {
        if (words[rank].size() >= 3) common.push_back({words[rank], ftsPhrase(words[rank])});
    }
    for (const QString& phrase : SyntheticScreenText::phrases()) {
        if (phrases.size() < kQueriesPerKind) phrases.push_back({phrase, ftsPhrase(phrase)});
    }
    // Two inner letters swapped in words of six letters or more from ranks 100 to about 5,000, when
    // the result is nowhere in the index. FTS5 has no fuzzy matching: it gets the word as spelt,
    // which is the fairest comparison it allows (and cheaper than any search for near words).
    for (std::size_t rank = 100; misspelt.size() < kQueriesPerKind && rank < words.size(); rank += 37) {
        const QString& word = words[rank];
        if (word.size() < 6 || word[2] == word[3]) continue;
        QString typo = word;
        std::swap(typo[2], typo[3]);
        if (unknownToIndex(corpus.index.textIndex(), typo)) misspelt.push_back({typo, ftsPhrase(word)});
    }
    // Days spread over the three years, written as people type them; FTS5 looks for the same words.
    const qint64 span = SyntheticScreenText::firstDay().daysTo(SyntheticScreenText::lastDay());
    for (std::size_t i = 0; i < kQueriesPerKind; ++i) {
        const QDate day = SyntheticScreenText::firstDay().addDays(qint64(i) * span / qint64(kQueriesPerKind) + 3);
        const QString text = day.toString(QStringLiteral("MMMM d, yyyy")).toLower();
        dates.push_back({text, ftsPhrase(text)});
    }
}

std::unique_ptr<SearchCorpus> buildCorpus(int size) {
    auto corpus = std::make_unique<SearchCorpus>();
    corpus->size = size;
    SyntheticScreenText source(20240305);
    std::vector<QString> recognised;
    QList<library::ScreenshotSource> assets;
    recognised.reserve(std::size_t(size));
    corpus->ids.reserve(size);
    // Made on a thread of their own, as the store reads texts on its own thread: freed, their memory
    // goes back to that thread's heap instead of lying among the blocks the index and queries use.
    std::thread([&] {
        for (int i = 0; i < size; ++i) {
            const QString id = QStringLiteral("/home/user/Pictures/Screenshots/Screenshot-%1.png").arg(i, 6, 10, QLatin1Char('0'));
            const QDateTime created(source.nextDay(), QTime(int(source.rng()() % 24), int(source.rng()() % 60)), QTimeZone::utc());
            corpus->ids.append(id);
            assets.append(library::CustomAsset(id, QUrl::fromLocalFile(id), created, 250000, created));
            recognised.push_back(source.nextText());
        }
    }).join();

    auto start = Clock::now();
    corpus->fts.insertAll(recognised);
    corpus->ftsSeconds = secondsSince(start);
    corpus->ftsBytes = corpus->fts.sizeBytes();

    // Our index as the warm-up builds it: the loaded texts normalised and tokenised, then the token
    // index fed in the warm-up's batches.
    QHash<QString, QString> loaded;
    loaded.reserve(size);
    for (int i = 0; i < size; ++i) loaded.insert(corpus->ids[i], recognised[std::size_t(i)]);
    recognised = {};
    // Heap readings: preparing adds the texts and the updates, applying adds the index, and freeing
    // the used-up updates afterwards tells the texts from the updates.
    const std::size_t heap = heapBytesInUse();
    start = Clock::now();
    SearchMetadataCache::PreparedTexts prepared = SearchMetadataCache::prepareTextIndexUpdates(loaded);
    corpus->preparationSeconds = secondsSince(start);
    const std::size_t textsAndUpdates = heapGrowthSince(heap);
    start = Clock::now();
    loaded = {}; // as the warm-up's loaded texts go with its preparation
    corpus->preparationSeconds += secondsSince(start);

    const std::size_t indexHeap = heapBytesInUse();
    std::vector<QList<TextIndexUpdate>> applied;
    start = Clock::now();
    for (qsizetype from = 0; from < size; from += kIndexBatch) {
        const qsizetype count = std::min<qsizetype>(kIndexBatch, size - from);
        QList<TextIndexUpdate> batch;
        batch.reserve(count);
        for (qsizetype i = from; i < from + count; ++i) batch.append(std::move(prepared.updates[i]));
        corpus->index.textIndex().applyTextIndexUpdates(batch);
        applied.push_back(std::move(batch));
    }
    corpus->tokenIndexSeconds = secondsSince(start);
    const std::size_t indexed = heapBytesInUse();
    corpus->tokenIndexBytes = growthBetween(indexHeap, indexed);
    applied = {};
    prepared.updates = {};
    const std::size_t updates = growthBetween(heapBytesInUse(), indexed);
    corpus->textBytes = growthBetween(updates, textsAndUpdates);
    corpus->texts = std::move(prepared.normalizedTexts);

    // The matcher resolves the asset list once and keeps it while the list comes back unchanged.
    corpus->matcher = std::make_unique<LexicalStageMatcher>(corpus->index);
    start = Clock::now();
    corpus->matcher->match(QStringLiteral("zz"), corpus->ids, corpus->texts, false);
    corpus->assetListSeconds = secondsSince(start);

    const std::size_t dateHeap = heapBytesInUse();
    start = Clock::now();
    corpus->dateCache = blockingWait(buildDateCache(assets, kCalendar, {}));
    corpus->dateCacheSeconds = secondsSince(start);
    corpus->dateCacheBytes = heapGrowthSince(dateHeap);

    chooseQueries(*corpus, source);
    return corpus;
}

// Only one corpus lives at a time: the benchmarks are registered size by size.
SearchCorpus& corpusOfSize(int size) {
    static std::unique_ptr<SearchCorpus> current;
    if (!current || current->size != size) {
        current.reset();
        current = buildCorpus(size);
    }
    return *current;
}

// Build time and memory of our index and of the FTS5 table over the same texts.
void searchIndexBuild(benchmark::State& state, int size) {
    SearchCorpus& corpus = corpusOfSize(size);
    const double ours = corpus.preparationSeconds + corpus.tokenIndexSeconds;
    for (auto _ : state) state.SetIterationTime(ours);
    state.counters["build_ms"] = ours * 1e3;
    state.counters["preparation_ms"] = corpus.preparationSeconds * 1e3;
    state.counters["token_index_ms"] = corpus.tokenIndexSeconds * 1e3;
    state.counters["asset_list_ms"] = corpus.assetListSeconds * 1e3;
    state.counters["token_index_MB"] = megabytes(corpus.tokenIndexBytes);
    state.counters["texts_MB"] = megabytes(corpus.textBytes);
    state.counters["terms"] = double(corpus.index.textIndex().tokenCount());
    state.counters["date_cache_ms"] = corpus.dateCacheSeconds * 1e3;
    state.counters["date_cache_MB"] = megabytes(corpus.dateCacheBytes);
    state.counters["fts5_build_ms"] = corpus.ftsSeconds * 1e3;
    state.counters["fts5_MB"] = megabytes(corpus.ftsBytes);
}

// p95 (and p50) of the lexical stage matcher, or of the date shortcut, over a few dozen queries of one
// kind, beside the p95 of FTS5 for the same queries in the same run.
void searchQuery(benchmark::State& state, QueryKind kind, int size) {
    SearchCorpus& corpus = corpusOfSize(size);
    const std::vector<Query>& queries = corpus.queriesOf(kind);
    if (queries.size() < kQueriesPerKind) {
        state.SkipWithError("too few queries of this kind");
        return;
    }
    runQuery(corpus, kind, queries.front());
    std::vector<double> ours;
    double matches = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const Query& query = queries[next++ % queries.size()];
        const auto start = Clock::now();
        const QueryResult result = runQuery(corpus, kind, query);
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        ours.push_back(seconds);
        matches += double(result.size());
    }

    corpus.fts.match(queries.front().ftsMatch);
    std::vector<double> fts;
    double ftsMatches = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const auto start = Clock::now();
        const auto rows = corpus.fts.match(queries[i % queries.size()].ftsMatch);
        fts.push_back(secondsSince(start));
        ftsMatches += double(rows.size());
    }

    const double p95 = percentileMs(ours, 0.95);
    const double ftsP95 = percentileMs(fts, 0.95);
    state.counters["p50_ms"] = percentileMs(ours, 0.5);
    state.counters["p95_ms"] = p95;
    state.counters["fts5_p95_ms"] = ftsP95;
    state.counters["vs_fts5"] = p95 / ftsP95;
    state.counters["matches"] = matches / double(ours.size());
    state.counters["fts5_matches"] = ftsMatches / double(fts.size());
}

const bool registered = [] {
    for (const int size : {10000, 50000, 100000}) {
        benchmark::RegisterBenchmark(("BM_SearchIndexBuild/n:" + std::to_string(size)).c_str(),
                                     [size](benchmark::State& state) { searchIndexBuild(state, size); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        for (const QueryKind kind : kQueryKinds) {
            benchmark::RegisterBenchmark(
                ("BM_SearchQuery/" + std::string(kindName(kind)) + "/n:" + std::to_string(size)).c_str(),
                [kind, size](benchmark::State& state) { searchQuery(state, kind, size); })
                ->Iterations(kQueriesPerKind)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}();

} // namespace
