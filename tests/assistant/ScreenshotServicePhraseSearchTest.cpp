/*
 * Runs phrase queries through the search tool handler and checks that the screenshot whose text
 * holds the whole phrase comes first, ahead of vector neighbours that share some of its words. The
 * fixture writes ten short texts into a cache store on disk, and a real search engine reads them
 * back through the live metadata provider. An adapter gives that engine to the service as its
 * library: lexical calls reach the engine, while visual and semantic calls return a list scripted
 * by the test. Stores, engine, adapter and service are built in that order and released in
 * reverse, because each layer uses the ones before it.
 */
#include "analysis/OCRService.h"
#include "analysis/SQLiteOCRTextCache.h"
#include "assistant/LiveScreenshotLibraryProvider.h"
#include "assistant/ScreenshotToolHandlers.h"
#include "core/AsyncKit.h"
#include "engines/mcp/JsonDecoder.h"
#include "library/LibraryServiceHooks.h"
#include "library/PhotosAsset.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"
#include "search/LiveSearchMetadataProvider.h"
#include "search/SearchEngine.h"
#include "sources/AppleScriptGlobalGuard.h"
#include "sources/ScreenshotContextService.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/assistant/FakeScreenshotProviders.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>
#include <string>

namespace glimmerdeck::assistant {
namespace {

using library::ScreenshotSource;

// The engine's vector services: never reached by the lexical path.
class NoSemanticSearch final : public search::SemanticSearchProviding {
public:
    QCoro::Task<std::vector<ScreenshotSource>> search(QString, std::int64_t, CancellationToken) override {
        co_return std::vector<ScreenshotSource>{};
    }
    QCoro::Task<std::vector<std::pair<ScreenshotSource, std::optional<float>>>>
    searchWithDistances(QString, std::int64_t, CancellationToken) override {
        co_return std::vector<std::pair<ScreenshotSource, std::optional<float>>>{};
    }
    QCoro::Task<> registerAssets(QList<ScreenshotSource>) override { co_return; }
    QCoro::Task<> replaceRegisteredAssets(QList<ScreenshotSource>) override { co_return; }
};

// Reports itself unavailable and also answers each call with an empty result, so a caller that
// skips the isAvailable() check still gets no visual matches.
class NoVisualSearch final : public search::VisualSearchProviding {
public:
    bool isAvailable() const override { return false; }
    QCoro::Task<bool> prepareForTextQuery(CancellationToken) override { co_return false; }
    QCoro::Task<std::optional<std::vector<float>>> embedText(QString, CancellationToken) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::vector<ChromaEmbeddingMatch>> nearestVisualAssets(std::vector<float>, int,
                                                                       CancellationToken) override {
        co_return std::vector<ChromaEmbeddingMatch>{};
    }
    QCoro::Task<> warmUpTextEncoder() override { co_return; }
};

// Gives the query service a constant settings digest, so nothing in these tests can change through
// the description settings.
class NoDescriptionSettings final : public library::VisualDescriptionRevisions {
public:
    QCoro::Task<> noteAssetRevision(QString) override { co_return; }
    QString settingsDigest() const override { return QStringLiteral("none"); }
};

// The library as the query service reads it, searched lexically by a real engine over a real cache
// store. The vector neighbours are scripted: with untrained models they are whatever screenshots
// happen to share a word with the query, the one holding the phrase missing or far down.
class EngineLibrary final : public ScreenshotLibraryProviding {
public:
    explicit EngineLibrary(search::SearchEngine& engine) : m_engine(engine) {}

    // SetUp fills this list with all ten screenshots; the test body then fills neighbours from it,
    // in the rank order of the case.
    QList<ScreenshotSource> assets;
    QList<ScreenshotSource> neighbours;

    QCoro::Task<sources::LibrarySnapshot> snapshot() override {
        sources::LibrarySnapshot none;
        co_return none;
    }
    QCoro::Task<QList<ScreenshotSource>> allSources() override {
        QList<ScreenshotSource> copy = assets;
        co_return copy;
    }
    QCoro::Task<QList<ScreenshotSource>> sources(QStringList) override { co_return QList<ScreenshotSource>{}; }
    QCoro::Task<QList<RetrievalCandidate>> semanticCandidates(QString, int) override {
        co_return QList<RetrievalCandidate>{};
    }
    // Without a candidate list the search covers the whole library: this overload passes a copy of
    // assets to the one below.
    QCoro::Task<QList<library::SearchResult>> lexicalSearchResults(QString query, int limit) override {
        co_return co_await lexicalSearchResults(std::move(query), limit, assets);
    }
    QCoro::Task<QList<library::SearchResult>> lexicalSearchResults(QString query, int limit,
                                                                   QList<ScreenshotSource> candidates) override {
        // The phrase goes in as one list entry and is not split into words here. Splitting it
        // would hand the engine separate words, and the tests are about the phrase as a whole.
        QStringList terms{query};
        co_return co_await m_engine.lexicalSearchResults(std::move(terms), std::move(candidates), limit);
    }
    // The query is ignored: the answer depends on the scripted neighbours, the candidates and the
    // limit. The gated semantic search below answers the same way, so both vector routes give the
    // same ranking.
    QCoro::Task<QList<ScreenshotSource>> visualSearch(QString, int limit, QList<ScreenshotSource> candidates) override {
        co_return among(candidates, limit);
    }
    QCoro::Task<QList<ScreenshotSource>> gatedSemanticSearch(QString, int limit,
                                                             QList<ScreenshotSource> candidates) override {
        co_return among(candidates, limit);
    }
    QCoro::Task<library::SearchResult> makeSearchResult(ScreenshotSource asset) override {
        co_return co_await m_engine.makeSearchResult(std::move(asset));
    }
    // Uses the live provider's own matching function, so what counts as a text match here cannot
    // drift from what that provider does.
    LexicalMatch lexicalMatch(const QString& query, const std::optional<QString>& ocrText,
                              const std::optional<QString>& description) const override {
        return LiveScreenshotLibraryProvider::matchTexts(query, ocrText, description);
    }

private:
    // Walks neighbours, not candidates, so the scripted rank order survives. A neighbour outside
    // the candidates is skipped without using up the limit: with three neighbours, the first not a
    // candidate, and a limit of 2, the second and third are returned. A limit of 0 gives an empty
    // list.
    QList<ScreenshotSource> among(const QList<ScreenshotSource>& candidates, int limit) const {
        QList<ScreenshotSource> kept;
        for (const ScreenshotSource& hit : neighbours) {
            if (candidates.contains(hit) && kept.size() < limit) kept.append(hit);
        }
        return kept;
    }

    // Held by reference, so the engine must outlive this object; TearDown drops the service and
    // the library before the engine.
    search::SearchEngine& m_engine;
};

// One row of the table at the end of the file. The shot names here must be keys of shotTexts,
// since the test turns them into ids and looks them up.
struct PhraseCase {
    const char* name;
    const char* query;
    // Letter case may differ from the query: "quarterly revenue forecast" has to find "Quarterly
    // revenue forecast, prepared for the board".
    const char* exactShot;                 // holds the query word for word
    std::vector<const char*> neighbours; // the vector neighbours, in rank order
    const char* searchType;
    int limit;
};

// Each screenshot's recognised text.
const std::vector<std::pair<const char*, const char*>> shotTexts{
    {"forecast", "Finance dashboard. Quarterly revenue forecast, prepared for the board"},
    {"regions", "Revenue by region. Quarterly targets and forecast notes"},
    {"review", "Quarterly revenue review with the sales team"},
    {"projection", "Revenue forecast for next year"},
    {"offline", "Error: unable to connect to the server. Check your network"},
    {"retry", "The server will connect again in a minute, unable to sync"},
    {"status", "Server status: connected. Unable to load the avatar"},
    {"household", "Monthly household budget report, March"},
    {"travel", "Travel budget and flight report"},
    {"overview", "Quarterly report: budget overview"},
};

// Recognised texts in a real cache store, read by the engine through the live metadata provider.
class PhraseSearchTest : public glimmerdeck::test::TempRootTest, public testing::WithParamInterface<PhraseCase> {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        cache = std::make_unique<library::SQLiteCacheService>(path(QStringLiteral("screenshot_cache.sqlite")));
        // Initialization is waited for here, before the objects below are built on the store and
        // before any text is written to it.
        blockingWait(cache->ensureInitialized());
        texts = std::make_shared<SQLiteOCRTextCache>(*cache);
        ocr = std::make_unique<OCRService>(texts);
        queries = std::make_unique<library::QueryService>(
            *cache, library::QueryService::Services{nullptr, nullptr, std::make_shared<NoDescriptionSettings>()});
        // The factory throws if it is ever called, so an attempt to capture the active window
        // shows up as an error and not as a quiet empty context.
        contexts = std::make_unique<sources::ScreenshotContextService>(
            *cache, std::make_shared<sources::AppleScriptGlobalGuard>(),
            []() -> sources::ActiveWindowCaptureService& { throw std::logic_error("no capture in these tests"); });
        search::SearchEngine::Dependencies dependencies;
        // Built on the OCR, query and context services, which is why they are created first and
        // released after the engine.
        dependencies.metadata = std::make_shared<search::LiveSearchMetadataProvider>(*ocr, *queries, *contexts);
        dependencies.semantic = std::make_shared<NoSemanticSearch>();
        dependencies.visual = std::make_shared<NoVisualSearch>();
        engine = std::make_unique<search::SearchEngine>(dependencies, notifications);
        library = std::make_shared<EngineLibrary>(*engine);
        // Incremented before use, so "forecast" is dated 1 March 2024 and "overview", the tenth
        // entry, 10 March. No two screenshots share a date.
        int day = 0;
        for (const auto& [name, text] : shotTexts) {
            const ScreenshotSource shot = library::PhotosAsset{QString::fromUtf8(name), test::utc(2024, 3, ++day), 100, 100};
            // The text is stored under the asset's own id, the key that ties it to the entry
            // appended to the library on the next line.
            blockingWait(texts->writeText(QString::fromUtf8(text), shot.id()));
            library->assets.append(shot);
        }
        ScreenshotService::Dependencies services;
        services.library = library;
        services.searchStatus = searchStatus;
        services.metadata = std::make_shared<test::FakeMetadata>();
        service = std::make_unique<ScreenshotService>(std::move(services));
        // Semantic search is ready: automatic mode may choose it.
        searchStatus->status.semanticReady = true;
    }
    // Releases everything from the top layer down. The service goes first because it shares
    // ownership of the library, which in turn refers to the engine; resetting the fixture's
    // library pointer alone would not destroy it.
    void TearDown() override {
        service.reset();
        library.reset();
        engine.reset();
        // Work still running in the background may use the stores, so it is drained while they
        // exist and before the temporary folder is torn down.
        glimmerdeck::test::drainBackgroundWork();
        contexts.reset();
        queries.reset();
        ocr.reset();
        texts.reset();
        cache.reset();
        TempRootTest::TearDown();
    }

    static QString idOf(const char* name) { return QStringLiteral("photos://") + QString::fromUtf8(name); }

    std::unique_ptr<library::SQLiteCacheService> cache;
    std::shared_ptr<SQLiteOCRTextCache> texts;
    std::unique_ptr<OCRService> ocr;
    std::unique_ptr<library::QueryService> queries;
    std::unique_ptr<sources::ScreenshotContextService> contexts;
    NotificationCenter notifications;
    std::unique_ptr<search::SearchEngine> engine;
    std::shared_ptr<EngineLibrary> library;
    // Created with the fixture, before SetUp runs, because SetUp hands it to the service and then
    // sets its semanticReady flag.
    std::shared_ptr<test::FakeSearchStatus> searchStatus = std::make_shared<test::FakeSearchStatus>();
    std::unique_ptr<ScreenshotService> service;
};

// Scripts the neighbours, sends the query as a tool call and looks at the order of the returned
// ids.
TEST_P(PhraseSearchTest, TheScreenshotHoldingThePhraseLeadsThoseSharingSomeOfItsWords) {
    const PhraseCase& phrase = GetParam();
    for (const char* neighbour : phrase.neighbours) {
        for (const ScreenshotSource& shot : library->assets) {
            if (shot.id() == idOf(neighbour)) library->neighbours.append(shot);
        }
    }
    // Catches a table row that names an unknown screenshot. Without this check the name would be
    // dropped silently and the case would run with fewer rivals.
    ASSERT_EQ(library->neighbours.size(), qsizetype(phrase.neighbours.size()));
    const nlohmann::json request{{"query", phrase.query}, {"searchType", phrase.searchType}, {"limit", phrase.limit}};
    // The request is written out as JSON text and decoded again, so the handler receives arguments
    // that went through the decoder and were not built by hand.
    const auto arguments = mcp::decodeJson(request.dump()).get<MCPToolArguments>();

    const QList<ScreenshotServiceSearchResult> results =
        blockingWait(ScreenshotToolHandlers::handleSearch(arguments, *service));

    QStringList ids;
    for (const ScreenshotServiceSearchResult& result : results) ids.append(result.assetId);
    // Must stop the test when it fails, because first() on an empty list is not allowed.
    ASSERT_FALSE(ids.isEmpty());
    EXPECT_EQ(ids.first().toStdString(), idOf(phrase.exactShot).toStdString()) << ids.join(u' ').toStdString();
    // In BuriedAmongNeighbours the exact screenshot is also the third neighbour, so it can arrive
    // by both the lexical and the vector route. It must be listed once.
    EXPECT_EQ(ids.count(idOf(phrase.exactShot)), 1);
    // Putting the phrase match in front must not lengthen the list. NeighboursFillTheLimit has
    // three neighbours and a limit of 2, so with the exact match first at most one neighbour can
    // remain.
    EXPECT_LE(ids.size(), phrase.limit);
}

// The rows with a limit of 1 are the strictest: the list is not empty, has at most one entry and
// starts with the exact match, so that match must be the whole answer. The lambda uses the row's
// name as the test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, PhraseSearchTest,
    testing::Values(
        // Three plain words: automatic mode searches by meaning.
        PhraseCase{"ThreeWordsAuto", "quarterly revenue forecast", "forecast", {"regions", "review", "projection"}, "auto", 10},
        PhraseCase{"BuriedAmongNeighbours", "quarterly revenue forecast", "forecast", {"regions", "review", "forecast"}, "auto", 10},
        PhraseCase{"NeighboursFillTheLimit", "quarterly revenue forecast", "forecast", {"regions", "review", "projection"}, "auto", 2},
        PhraseCase{"SixWordsAuto", "unable to connect to the server", "offline", {"retry", "status"}, "auto", 10},
        // "budget" holds an indicator word, which also chooses search by meaning.
        PhraseCase{"IndicatorInsideAWord", "household budget report", "household", {"travel", "overview"}, "auto", 3},
        PhraseCase{"ExplicitSemantic", "unable to connect to the server", "offline", {"retry", "status"}, "semantic", 1},
        PhraseCase{"Hybrid", "quarterly revenue forecast", "forecast", {"regions", "review", "projection"}, "hybrid", 1},
        PhraseCase{"TextOnly", "household budget report", "household", {"travel", "overview"}, "ocr", 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace glimmerdeck::assistant
