/*
 * Drives SearchEngine against fake providers and checks the snapshots it publishes, the requests
 * it makes, its lease counts and its log lines. The fixture scripts recognised texts into the fake
 * metadata, registers the screenshots with the corpus index, runs a search to its end on the event
 * loop and returns the snapshots in publication order. Tests that must step in halfway put a gate
 * into a fake provider, wait until the engine is held there, change something and then open the
 * gate. The visual tests call visualSearch directly, and one of them takes its matches from a real
 * vector store.
 */
#include "core/AsyncKit.h"
#include "engines/inference/SigLIP2Encoders.h"
#include "engines/inference/TinyGguf.h"
#include "library/SQLiteCacheService.h"
#include "search/FakeSearchProviders.h"
#include "search/SearchEngine.h"
#include "support/EventLoopWait.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "vectors/CacheEmbeddingBookkeeping.h"
#include "vectors/ChromaEmbeddingStore.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

using namespace glimmerdeck;
using namespace glimmerdeck::search;
using namespace glimmerdeck::search::test;
using library::PhotosAsset;
using library::ScreenshotSource;
using library::ScreenshotSourceSet;
using Stage = SearchExecutionSnapshot::PublicationStage;

namespace {

// The tests compare asset.id() with idOf() of the same name, so both helpers have to build on the
// same name and prefix.
ScreenshotSource photo(const QString& name) { return ScreenshotSource(PhotosAsset{name, std::nullopt, 10, 10}); }
QString idOf(const QString& name) { return PhotosAsset::idPrefix + name; }

// Runs the event loop until `done` holds; a bounded number of turns, never a wall-clock wait.
using glimmerdeck::test::waitUntil;

class SearchEngineExecutionTest : public glimmerdeck::test::TempRootTest {
protected:
    // The base set-up comes first because the logger harness takes its paths from the temp root.
    // The engine comes last, so the logger is already in place when it is constructed.
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<glimmerdeck::test::LoggerHarness>(
            paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
        engine = std::make_unique<SearchEngine>(providers.dependencies(), notifications);
    }
    // Runs in the reverse order of SetUp. The engine goes first, then the work it left in the
    // background is drained while the logger and the temp folder still exist, and the folder is
    // removed last.
    void TearDown() override {
        engine.reset();
        glimmerdeck::test::drainBackgroundWork();
        logs.reset();
        TempRootTest::TearDown();
    }

    // Screenshots with the given recognised texts, registered as the engine's current list without
    // the background warm-up, so that each search loads what it needs itself.
    ScreenshotSourceSet library(const QList<std::pair<QString, QString>>& texts) {
        ScreenshotSourceSet assets;
        for (const auto& [name, text] : texts) {
            assets.append(photo(name));
            providers.metadata->ocrTextByID.insert(idOf(name), text);
        }
        const CorpusListing listing = CorpusListing::of(assets);
        // The index is filled directly instead of through syncAssets. A test that needs the real
        // sync, with its task and its generation change, calls syncAssets itself.
        engine->corpusIndex().replaceAssetRegistry(listing.registry, listing.ids);
        engine->corpusIndex().setCurrentAssets(assets);
        return assets;
    }

    // Passing {} leaves all three flags off, which gives a plain search. Tests name the flag they
    // set, so a new field must also default to false to keep them unchanged.
    struct Options {
        bool exhaustive = false;
        bool slow = false;
        bool fastOnly = false;
    };
    // Blocks until the execution has ended, so the returned list is complete and its size is the
    // exact number of publications. The callback writes into a local vector by reference, which
    // works because the wait returns only after the search has finished.
    std::vector<SearchExecutionSnapshot> search(const QString& query, const ScreenshotSourceSet& assets,
                                                Options options) {
        std::vector<SearchExecutionSnapshot> published;
        blockingWait(engine->executeSearch(query, assets, engine->corpusIndex().assetGeneration(), options.exhaustive,
                                           options.slow, options.fastOnly,
                                           [&](SearchExecutionSnapshot s) { published.push_back(std::move(s)); }));
        return published;
    }

    // Compares whole messages, not prefixes, so any change of wording or numbers in a log line
    // breaks the tests that look for it. A line with a varying part, such as a duration, has to be
    // matched another way.
    bool logged(const QString& message) const { return logs->messages().contains(message); }

    FakeSearchProviders providers;
    NotificationCenter notifications;
    std::unique_ptr<glimmerdeck::test::LoggerHarness> logs;
    std::unique_ptr<SearchEngine> engine;
};

} // namespace

TEST_F(SearchEngineExecutionTest, LiveTypingPublishesThreeTimesAndKeepsThePreviousSlowResults) {
    const auto assets = library({{QStringLiteral("a"), QStringLiteral("Quarterly budget review")},
                                 {QStringLiteral("b"), QStringLiteral("Holiday photos")}});
    // Screenshot b has no "budget" in its recognised text, so it can be found through its
    // description alone. That keeps the text stage and the description stage apart in the
    // snapshots below.
    providers.metadata->descriptionByID.insert(idOf(QStringLiteral("b")), QStringLiteral("A budget spreadsheet"));

    // A fast-only pass publishes the text matches, then the description matches, then a closing
    // snapshot without running a slow stage.
    const auto published = search(QStringLiteral("budget"), assets, {.fastOnly = true});

    ASSERT_EQ(published.size(), 3U);
    EXPECT_EQ(published[0].publicationStage, Stage::fast);
    EXPECT_EQ(published[0].textSearchResults, (TextMatchMap{{idOf(QStringLiteral("a")), TextMatchType::exact}}));
    EXPECT_EQ(published[0].textSearchResultsQuery, QStringLiteral("budget"));
    // The query tag tells which query a result set belongs to. Empty here means that the
    // description stage has not answered yet, as opposed to having found nothing.
    EXPECT_TRUE(published[0].descriptionResultsQuery.isEmpty());
    EXPECT_EQ(published[1].publicationStage, Stage::fast);
    EXPECT_EQ(published[1].descriptionSearchResults, (QHash<QString, bool>{{idOf(QStringLiteral("b")), true}}));
    EXPECT_EQ(published[1].descriptionResultsQuery, QStringLiteral("budget"));
    const SearchExecutionSnapshot& last = published[2];
    EXPECT_EQ(last.publicationStage, Stage::complete);
    // With the replace flags off, the receiver is told to keep the slow results it already shows.
    // The empty sets in this snapshot must not be taken for an answer.
    EXPECT_FALSE(last.shouldReplaceSemanticResults);
    EXPECT_FALSE(last.shouldReplaceVisualResults);
    EXPECT_FALSE(last.shouldReplaceQueryClassification);
    EXPECT_TRUE(providers.semantic->requests.isEmpty());
    // The lease belongs to the slow stages, so a pass that skips them must not acquire it at all.
    EXPECT_EQ(providers.lease->acquireCount, 0);
    EXPECT_TRUE(logged(QStringLiteral("Search skipped semantic/SigLIP 2 follow-on for fast-only pass")));
    // The interval is written when the execution ends.
    const QStringList lines = logs->messages();
    // The query "budget" has 6 characters and the library 2 screenshots. The duration differs from
    // run to run, so the line is compared up to that point.
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
        return line.startsWith(QStringLiteral("SearchExecution interval: queryLength=6 assetCount=2 duration="));
    })) << lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SearchEngineExecutionTest, AnEmptyQueryWithSlowStagesPublishesEmptySetsTaggedWithIt) {
    const auto assets = library({{QStringLiteral("a"), QStringLiteral("Anything at all")}});
    // Both slow services are given a match to return. If the engine did ask them, the emptiness
    // checks below would fail, so the empty sets are the engine's own decision.
    providers.semantic->matches = {{assets[0], 0.1F}};
    providers.visual->matches = {{idOf(QStringLiteral("a")), 0.2F, {}, {}, {}}};

    const auto published = search(QString(), assets, {.slow = true});

    // A full run publishes four times: text, description, semantic and complete.
    ASSERT_EQ(published.size(), 4U);
    for (const auto& snapshot : published) {
        EXPECT_TRUE(snapshot.textSearchResults.isEmpty());
        EXPECT_TRUE(snapshot.descriptionSearchResults.isEmpty());
        EXPECT_TRUE(snapshot.semanticResults.isEmpty());
        EXPECT_TRUE(snapshot.visualResults.isEmpty());
    }
    EXPECT_EQ(published[2].publicationStage, Stage::semantic);
    EXPECT_EQ(published[3].publicationStage, Stage::complete);
    // Here the empty sets do replace what was shown before: clearing the query has to clear the
    // old slow results too.
    EXPECT_TRUE(published[3].shouldReplaceSemanticResults && published[3].shouldReplaceVisualResults);
    // Too short for either slow stage: neither service is asked, and the lease is released.
    EXPECT_TRUE(providers.semantic->requests.isEmpty());
    EXPECT_TRUE(providers.visual->embeddedQueries.isEmpty());
    EXPECT_EQ(providers.lease->acquireCount, 1);
    EXPECT_EQ(*providers.lease->releaseCount, 1);
}

TEST_F(SearchEngineExecutionTest, AbundantTextualMatchesSkipTheSlowStagesWithTheDefaultBlend) {
    QList<std::pair<QString, QString>> texts;
    // All 70 texts contain the whole query, differing in case at most, so each one is a text
    // match. The count has to stay large enough to be treated as abundant, or the slow stages
    // would run and the test would no longer cover the shortcut.
    for (int i = 0; i < 70; ++i) texts.append({QStringLiteral("r%1").arg(i), QStringLiteral("Invoice #4521 total: $300 due")});
    const auto assets = library(texts);
    const QString query = QStringLiteral("invoice #4521 total: $300");

    const auto published = search(query, assets, {.slow = true});

    ASSERT_EQ(published.size(), 3U);
    EXPECT_EQ(published[0].textSearchResults.size(), 70);
    const SearchExecutionSnapshot& last = published[2];
    EXPECT_EQ(last.publicationStage, Stage::complete);
    EXPECT_TRUE(last.semanticResults.isEmpty());
    EXPECT_TRUE(last.visualResults.isEmpty());
    // The skipped stages still tag their empty sets with the current query, so the receiver can
    // tell them from leftovers of an earlier one.
    EXPECT_EQ(last.semanticResultsQuery, query);
    EXPECT_EQ(last.visualResultsQuery, query);
    // Comparing with a default-constructed value would still pass if the defaults themselves
    // changed, so the two weights are also pinned as numbers: 0.3 visual and 0.7 textual.
    EXPECT_EQ(last.queryClassification, SearchQueryClassificationSnapshot());
    EXPECT_DOUBLE_EQ(last.queryClassification.visualWeight, 0.3);
    EXPECT_DOUBLE_EQ(last.queryClassification.textualWeight, 0.7);
    // Unlike the fast-only pass, this shortcut is a final answer, so all three flags ask for
    // replacement and older slow results disappear.
    EXPECT_TRUE(last.shouldReplaceSemanticResults && last.shouldReplaceVisualResults &&
                last.shouldReplaceQueryClassification);
    EXPECT_EQ(providers.lease->acquireCount, 0);
    EXPECT_TRUE(logged(QStringLiteral("Search skipped semantic/SigLIP 2 follow-on for abundant fast-path matches")));
}

TEST_F(SearchEngineExecutionTest, ANewQueryCancelsTheFirstInItsSemanticStage) {
    const auto assets = library({{QStringLiteral("a"), QStringLiteral("Sunset over the harbor")},
                                 {QStringLiteral("b"), QStringLiteral("Mountain trail at dawn")}});
    // The closed gate holds the first search inside its semantic request, which makes the moment
    // of the cancellation exact instead of a matter of timing.
    providers.semantic->gate = std::make_shared<TestGate>();

    CancellationSource first;
    std::vector<SearchExecutionSnapshot> firstPublished;
    // The arguments after the assets are the asset generation, exhaustive, slow and fastOnly, in
    // the order that search() passes them. The run is not awaited here, because it cannot finish
    // while the gate is closed.
    auto firstRun = engine->executeSearch(QStringLiteral("sunset harbor"), assets, 0, false, true, false,
                                          [&](SearchExecutionSnapshot s) { firstPublished.push_back(std::move(s)); },
                                          first.token());
    // One waiter at the gate proves that the first search has passed both fast publications and
    // acquired its lease, which the next two checks confirm.
    ASSERT_TRUE(waitUntil([&] { return providers.semantic->gate->waiterCount() == 1; }));
    ASSERT_EQ(firstPublished.size(), 2U);
    ASSERT_EQ(providers.lease->acquireCount, 1);

    // The view cancels the running search before it starts the next one.
    first.cancel();
    // The lease must come back while the gate is still closed, so the cancellation itself releases
    // it and not the end of the semantic request. Opening the gate before this wait would hide a
    // lease held until the provider answers.
    ASSERT_TRUE(waitUntil([&] { return *providers.lease->releaseCount == 1; }));
    providers.semantic->gate->open();
    std::vector<SearchExecutionSnapshot> secondPublished;
    blockingWait(engine->executeSearch(QStringLiteral("mountain trail"), assets, 0, false, true, false,
                                       [&](SearchExecutionSnapshot s) { secondPublished.push_back(std::move(s)); }));
    // The cancelled run is still awaited, so that it is over before the counts are read and before
    // the vector its callback refers to goes out of scope.
    blockingWait(std::move(firstRun));

    // Still the two fast snapshots: after the cancellation the first search may not publish
    // anything, even though its semantic request was let through.
    EXPECT_EQ(firstPublished.size(), 2U);
    ASSERT_EQ(secondPublished.size(), 4U);
    EXPECT_EQ(secondPublished[3].publicationStage, Stage::complete);
    // Each search released its lease exactly once, the first although both its handler and its
    // own path finished it.
    EXPECT_EQ(providers.lease->acquireCount, 2);
    EXPECT_EQ(*providers.lease->releaseCount, 2);
}

TEST_F(SearchEngineExecutionTest, AFailedAdmissionLogsAWarningAndPublishesNothingMore) {
    const auto assets = library({{QStringLiteral("a"), QStringLiteral("Sunset over the harbor")}});
    providers.lease->failsToAcquire = true;

    const auto published = search(QStringLiteral("sunset harbor"), assets, {.slow = true});

    // The two fast snapshots had already been published when admission failed. No complete
    // snapshot follows, so a receiver cannot count on one arriving for each search.
    EXPECT_EQ(published.size(), 2U);
    EXPECT_TRUE(logged(QStringLiteral("Search slow stages skipped because interactive-search admission failed")));
    EXPECT_TRUE(providers.semantic->requests.isEmpty());
}

TEST_F(SearchEngineExecutionTest, VisualMatchesPassTheDistanceFloorInclusively) {
    const auto assets = library({{QStringLiteral("near"), QString()},
                                 {QStringLiteral("edge"), QString()},
                                 {QStringLiteral("far"), QString()},
                                 {QStringLiteral("unknown"), QString()}});
    struct Case {
        std::vector<ChromaEmbeddingMatch> matches;
        QStringList expected;
        QString logLine;
    };
    // In the first case 0.4 and 1.85 pass and 1.8501 is dropped, while a match without a distance
    // is kept, which gives 3/4. In the second, 1.8501 and 2.5 both exceed the floor, which gives
    // 0/2. The literal 1.85F lies slightly above the double 1.85, so the inclusive edge depends on
    // comparing at float precision.
    const std::vector<Case> cases{
        {{{idOf(QStringLiteral("near")), 0.4F, {}, {}, {}},
          {idOf(QStringLiteral("edge")), 1.85F, {}, {}, {}},
          {idOf(QStringLiteral("far")), 1.8501F, {}, {}, {}},
          {idOf(QStringLiteral("unknown")), std::nullopt, {}, {}, {}}},
         {idOf(QStringLiteral("near")), idOf(QStringLiteral("edge")), idOf(QStringLiteral("unknown"))},
         QStringLiteral("SigLIP 2 distance filter: kept 3/4 (floor=1.85)")},
        {{{idOf(QStringLiteral("far")), 1.8501F, {}, {}, {}}, {idOf(QStringLiteral("near")), 2.5F, {}, {}, {}}},
         {},
         QStringLiteral("SigLIP 2 distance filter: kept 0/2 (floor=1.85)")},
    };
    for (const Case& c : cases) {
        providers.visual->matches = c.matches;
        const ScreenshotSourceSet found = blockingWait(engine->visualSearch(QStringLiteral("a red car"), 15));
        QStringList ids;
        for (const auto& asset : found) ids.append(asset.id());
        // The lists are compared in order: filtering must keep the sequence in which the store
        // returned the matches.
        EXPECT_EQ(ids, c.expected);
        EXPECT_TRUE(logged(c.logLine)) << c.logLine.toStdString();
    }
    // One entry per case: the caller's limit reaches the store unchanged, and the filter does not
    // ask again for more when it drops matches.
    EXPECT_EQ(providers.visual->nearestLimits, (QList<int>{15, 15}));
}

// A generated library whose nearest neighbours are known: each screenshot's tile lies at a chosen
// cosine from the query, the unit vector that the generated text encoder gives for it. Through the
// real vector store, the gate keeps exactly the screenshots within squared distance 1.85 of the
// query, that is those at cosine 0.075 or more, since both sides are of unit length.
TEST_F(SearchEngineExecutionTest, AVisualQueryKeepsTheNeighboursWithinTheGate) {
    const auto textFile = path(QStringLiteral("siglip-text.gguf")).toStdString();
    inference::writeSigLIP2TextModel(textFile, inference::SigLIP2TextShape::tiny(), 6);
    auto encoder = inference::SigLIP2TextModel::load(textFile, 1);
    std::vector<int32_t> ids(64, 0); // "the cat" in the tiny vocabulary, end of text, padding
    for (size_t i = 0; i < 4; ++i) ids[i] = std::vector<int32_t>{280, 290, 289, 1}[i];
    const std::vector<float> query = encoder->encode(ids);
    // The construction below projects onto the query with a plain dot product and treats it as a
    // unit vector. With any other length the tiles would miss their chosen cosines.
    double length = 0;
    for (float v : query) length += double(v) * v;
    ASSERT_NEAR(length, 1.0, 1e-6);

    struct Neighbour {
        const char* name;
        double cosine;
        bool kept;
    };
    // For unit vectors the squared distance is 2 - 2 * cosine. The edge tile at 0.0765 lies at
    // 1.847 and is kept, the past tile at 0.0735 lies at 1.853 and is dropped, so rounding to
    // float cannot swap them. The list runs from the highest cosine to the lowest, which makes the
    // expected ids come out nearest first.
    const std::vector<Neighbour> neighbours{{"same", 1.0, true},     {"close", 0.8, true},  {"loose", 0.3, true},
                                            {"edge", 0.0765, true},   {"past", 0.0735, false}, {"apart", 0.0, false},
                                            {"opposite", -0.6, false}};
    // The cache is declared before the store because the store's bookkeeping is built on it.
    // Locals are destroyed in reverse order, so the cache outlives the store.
    library::SQLiteCacheService cache(path(QStringLiteral("screenshot_cache.sqlite")));
    ChromaEmbeddingStore::Dependencies deps;
    deps.persistentPath = path(QStringLiteral("chroma_data"));
    deps.bookkeeping = std::make_shared<CacheEmbeddingBookkeeping>(cache);
    deps.prepareFolder = [](const QString& folder) { QDir().mkpath(folder); };
    ChromaEmbeddingStore store(std::move(deps));
    // The fixed seed keeps the random directions the same from run to run with the same standard
    // library.
    std::mt19937 rng(12);
    std::normal_distribution<double> gaussian;
    QList<std::pair<QString, QString>> names;
    QStringList expected;
    for (const Neighbour& n : neighbours) {
        // A random direction made orthogonal to the query, then mixed in at the chosen cosine.
        std::vector<double> other(query.size());
        // Here along is the component of the random vector in the query's direction, and norm is
        // the squared length of what remains after removing it. That remainder is orthogonal to
        // the query.
        double along = 0, norm = 0;
        for (double& v : other) v = gaussian(rng);
        for (size_t i = 0; i < query.size(); ++i) along += other[i] * query[i];
        for (size_t i = 0; i < query.size(); ++i) norm += std::pow(other[i] - along * query[i], 2);
        std::vector<float> tile(query.size());
        // Adds cosine times the query to sqrt(1 - cosine²) times the normalised remainder. For 0.8
        // the parts are 0.8 and 0.6, and 0.64 + 0.36 = 1, so the tile has unit length and exactly
        // the chosen cosine, up to rounding.
        for (size_t i = 0; i < query.size(); ++i)
            tile[i] = static_cast<float>(n.cosine * query[i] +
                                         std::sqrt(1 - n.cosine * n.cosine) * (other[i] - along * query[i]) /
                                             std::sqrt(norm));
        const QString id = idOf(QString::fromLatin1(n.name));
        ASSERT_TRUE(blockingWait(store.addVisualEmbeddingVariants(id, {{QStringLiteral("t0"), tile}}, 0)));
        names.append({QString::fromLatin1(n.name), QString()});
        if (n.kept) expected.append(id);
    }
    // The return value is not needed, but the call is: it registers the screenshots so that
    // visualSearch can turn the matched ids back into assets.
    library(names);

    providers.visual->embedding = query;
    // The fake provider replays what the real store answered for this query, so the distances that
    // reach the filter are the store's own.
    providers.visual->matches = blockingWait(store.nearestVisualAssets(query, 15, true));
    // The limit of 15 is above the 7 tiles, so the store returns all of them, and the three
    // missing later were dropped by the filter.
    ASSERT_EQ(providers.visual->matches.size(), neighbours.size());
    const ScreenshotSourceSet found = blockingWait(engine->visualSearch(QStringLiteral("the cat"), 15));
    QStringList kept;
    for (const auto& asset : found) kept.append(asset.id());
    EXPECT_EQ(kept, expected); // nearest first
    EXPECT_TRUE(logged(QStringLiteral("SigLIP 2 distance filter: kept 4/7 (floor=1.85)")));
}

TEST_F(SearchEngineExecutionTest, VisualSearchIsEmptyWhenTheModelIsNotReady) {
    const auto assets = library({{QStringLiteral("near"), QString()}});
    // A distance of 0.4 would pass the filter, so an empty result below comes from the readiness
    // checks alone.
    providers.visual->matches = {{idOf(QStringLiteral("near")), 0.4F, {}, {}, {}}};
    providers.visual->prepared = false;
    EXPECT_TRUE(blockingWait(engine->visualSearch(QStringLiteral("a red car"), 15)).isEmpty());
    providers.visual->prepared = true;
    // Second way of not being ready: preparation succeeds, but no query embedding is available.
    providers.visual->embedding.reset();
    EXPECT_TRUE(blockingWait(engine->visualSearch(QStringLiteral("a red car"), 15)).isEmpty());
    // In neither case may the search get as far as asking for the nearest neighbours.
    EXPECT_TRUE(providers.visual->nearestLimits.isEmpty());
}

// The texts a search needs are loaded on demand: first those the token index lacks (and indexed),
// then only the candidates' missing texts, and every missing text only for an exhaustive pass.
TEST_F(SearchEngineExecutionTest, ColdTextsAreLoadedForTheUnindexedThenOnlyForTheCandidates) {
    QList<std::pair<QString, QString>> texts;
    for (int i = 0; i < 40; ++i) texts.append({QStringLiteral("n%1").arg(i), QStringLiteral("Meeting notes %1").arg(i)});
    texts.append({QStringLiteral("rare"), QStringLiteral("Flamingo sighting report")});
    const auto assets = library(texts);
    const QString rare = idOf(QStringLiteral("rare"));

    const auto firstPass = search(QStringLiteral("flamingo"), assets, {});
    ASSERT_EQ(providers.metadata->ocrTextRequests.size(), 1);
    // Nothing is indexed yet, so the first search asks for all 40 notes and the rare one in a
    // single batch.
    EXPECT_EQ(providers.metadata->ocrTextRequests[0].size(), 41);
    EXPECT_EQ(firstPass[0].textSearchResults, (TextMatchMap{{rare, TextMatchType::exact}}));
    EXPECT_EQ(engine->corpusIndex().textIndex().indexedAssetCount(), 41);

    // Evicted texts keep their postings: a search loads back only its candidate's text.
    SearchMetadataCache& cache = engine->metadataCache();
    // The texts and their access order describe the same entries, so the test clears both
    // together. Clearing only one would leave the cache inconsistent.
    cache.ocrTextLowercased.clear();
    cache.textAccessOrder.clear();
    providers.metadata->ocrTextRequests.clear();
    const auto evicted = search(QStringLiteral("flamingo"), assets, {});
    // The token index still leads from "flamingo" to the rare screenshot, so its text is the only
    // one fetched again; the next checks confirm the same match and a cache of one entry.
    EXPECT_EQ(providers.metadata->ocrTextRequests, (QList<QStringList>{{rare}}));
    EXPECT_EQ(evicted[0].textSearchResults, firstPass[0].textSearchResults);
    EXPECT_EQ(cache.ocrTextLowercased.keys(), QStringList{rare});

    // A misspelt word has no candidates: the explicit search loads every missing text once.
    providers.metadata->ocrTextRequests.clear();
    // Both words are misspelt, so the index offers no candidate and the match has to be found by
    // comparing texts, which needs all of them in memory.
    const auto fuzzy = search(QStringLiteral("flamingos sihgting"), assets, {.exhaustive = true});
    ASSERT_EQ(providers.metadata->ocrTextRequests.size(), 1);
    // Of the 41 texts one is still cached from the previous search, which leaves 40 to load.
    EXPECT_EQ(providers.metadata->ocrTextRequests[0].size(), 40);
    EXPECT_EQ(fuzzy[0].textSearchResults, (TextMatchMap{{rare, TextMatchType::fuzzy}}));
}

TEST_F(SearchEngineExecutionTest, ARecognisedTextWithoutAnyTextIsAskedForOncePerSearch) {
    auto assets = library({{QStringLiteral("a"), QStringLiteral("Receipt from the bakery")}});
    // The screenshot "blank" gets no entry in the scripted metadata, so a request for its text
    // returns nothing that could be cached.
    assets.append(photo(QStringLiteral("blank")));
    engine->corpusIndex().setCurrentAssets(assets);

    search(QStringLiteral("bakery"), assets, {.exhaustive = true});
    search(QStringLiteral("zzzz"), assets, {.exhaustive = true});

    int blankRequests = 0;
    for (const QStringList& request : providers.metadata->ocrTextRequests)
        blankRequests += int(request.count(idOf(QStringLiteral("blank"))));
    // Two searches make two requests. A search must remember that this id gave no text: if the
    // load for the index and the load for the exhaustive pass both asked, the count would be
    // higher. The next search may ask again, since a text could have appeared by then.
    EXPECT_EQ(blankRequests, 2);
}

TEST_F(SearchEngineExecutionTest, DateQueriesPublishNothingButDigitsOnlyOnesPublishTheirTextMatches) {
    const auto assets = library({{QStringLiteral("order"), QStringLiteral("Order 20240315 shipped")},
                                 {QStringLiteral("other"), QStringLiteral("Nothing to see")}});
    // This description equals the query apart from one word, so the empty description results
    // below show that descriptions are not searched for a digits-only query.
    providers.metadata->descriptionByID.insert(idOf(QStringLiteral("other")), QStringLiteral("order 20240315"));

    // A written-out date ends without a single snapshot, not even an empty complete one.
    EXPECT_TRUE(search(QStringLiteral("march 5 2024"), assets, {.slow = true}).empty());

    const auto published = search(QStringLiteral("20240315"), assets, {.slow = true});
    // The digits-only query has a single publication that is complete at once, without separate
    // fast snapshots before it.
    ASSERT_EQ(published.size(), 1U);
    const SearchExecutionSnapshot& only = published[0];
    EXPECT_EQ(only.publicationStage, Stage::complete);
    EXPECT_EQ(only.textSearchResults, (TextMatchMap{{idOf(QStringLiteral("order")), TextMatchType::exact}}));
    EXPECT_EQ(only.textSearchResultsQuery, QStringLiteral("20240315"));
    EXPECT_TRUE(only.descriptionSearchResults.isEmpty());
    EXPECT_TRUE(only.semanticResults.isEmpty() && only.visualResults.isEmpty());
    // The slow stages did not run, yet their empty sets carry this query's tag.
    EXPECT_EQ(only.semanticResultsQuery, QStringLiteral("20240315"));
    EXPECT_TRUE(providers.metadata->screenshotInfoRequests.isEmpty());
    EXPECT_TRUE(providers.semantic->requests.isEmpty());
    EXPECT_EQ(providers.lease->acquireCount, 0);
}

TEST_F(SearchEngineExecutionTest, AReplacedAssetListDuringTheColdLoadEndsTheSearchSilently) {
    ScreenshotSourceSet assets;
    for (const QString& name : {QStringLiteral("keep"), QStringLiteral("drop")}) {
        assets.append(photo(name));
        providers.metadata->ocrTextByID.insert(idOf(name), QStringLiteral("Parking ticket ") + name);
    }
    // Goes through the real sync, because the test depends on a later sync making the running
    // search outdated.
    engine->syncAssets(assets);
    ASSERT_TRUE(waitUntil([&] { return !engine->assetSyncTask(); }));
    // Set after the first sync has finished, so the gate catches text loads from here on and
    // cannot block that sync.
    providers.metadata->ocrTextsGate = std::make_shared<TestGate>();

    std::vector<SearchExecutionSnapshot> published;
    // The generation is read now, before the list is replaced. The search keeps this value and can
    // notice afterwards that the list it was started for is gone.
    auto running = engine->executeSearch(QStringLiteral("parking"), assets, engine->corpusIndex().assetGeneration(),
                                         false, true, false,
                                         [&](SearchExecutionSnapshot s) { published.push_back(std::move(s)); });
    ASSERT_TRUE(waitUntil([&] { return providers.metadata->ocrTextsGate->waiterCount() >= 1; }));
    ScreenshotSourceSet remaining;
    remaining.append(assets[0]);
    // The replacement has to be finished while the text load is still held. Opening the gate
    // earlier could let the search publish against the old list.
    engine->syncAssets(remaining);
    ASSERT_TRUE(waitUntil([&] { return !engine->assetSyncTask(); }));
    providers.metadata->ocrTextsGate->open();
    blockingWait(std::move(running));

    EXPECT_TRUE(published.empty());
    // The load did deliver the dropped screenshot's text, but it must reach neither the cache nor
    // the token index, where nothing would belong to it any more.
    EXPECT_FALSE(engine->metadataCache().ocrTextLowercased.contains(idOf(QStringLiteral("drop"))));
    EXPECT_FALSE(engine->corpusIndex().textIndex().isIndexed(idOf(QStringLiteral("drop"))));
    // Being overtaken by a new list is a normal end, so it must not be reported as a failed
    // admission.
    EXPECT_FALSE(logged(QStringLiteral("Search slow stages skipped because interactive-search admission failed")));
}
