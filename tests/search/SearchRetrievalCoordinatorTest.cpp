/*
 * Runs the retrieval coordinator against fake metadata, semantic and visual services, and checks
 * both what it returns and what it asks of them. A search goes from the query words to the
 * semantic service, then through a restriction to permitted assets, and for gated searches through
 * a word check against each asset's text. Registration and warm-up run as stored tasks that later
 * calls may cancel, replace or reset. Test gates hold a fake's call open so that a cancellation,
 * an invalidation or a new request can land in the middle of it. The last test drives the same
 * coordinator through the engine.
 */
#include "core/AsyncKit.h"
#include "search/FakeSearchProviders.h"
#include "search/SearchCorpusIndex.h"
#include "search/SearchMetadataCache.h"
#include "search/SearchRetrievalCoordinator.h"
#include "search/SearchEngineTestRig.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using namespace glimmerdeck;
using namespace glimmerdeck::search;
namespace fakes = glimmerdeck::search::test;
using library::ScreenshotSource;
using library::ScreenshotSourceSet;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

namespace {

ScreenshotSource photo(const QString& localIdentifier) { return library::PhotosAsset{localIdentifier, {}, 0, 0}; }

// Must build the same id as the asset made by photo(), since the fakes' maps and the cache are
// keyed by it.
QString photoID(const QString& localIdentifier) { return library::PhotosAsset::idPrefix + localIdentifier; }

ScreenshotSource file(const QString& path) {
    return library::CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, std::nullopt, std::nullopt);
}

QStringList idsOf(const ScreenshotSourceSet& assets) {
    QStringList ids;
    for (const ScreenshotSource& asset : assets) ids.append(asset.id());
    return ids;
}

QStringList idsOf(const QList<ScreenshotSource>& assets) {
    QStringList ids;
    for (const ScreenshotSource& asset : assets) ids.append(asset.id());
    return ids;
}

ScreenshotSourceSet setOf(const QList<ScreenshotSource>& assets) {
    ScreenshotSourceSet set;
    for (const ScreenshotSource& asset : assets) set.append(asset);
    return set;
}

// Turns the event loop until `done` holds; a bounded number of turns, never a wall-clock wait.
template <typename Predicate> bool turnUntil(Predicate done) {
    // The predicate is evaluated before every turn and once more for the return value, so it must
    // be free of side effects. It suits work that finishes on this event loop; pool work may need
    // longer than 1000 quick turns.
    for (int turn = 0; turn < 1000 && !done(); ++turn) QCoreApplication::processEvents();
    return done();
}

// The fatal assertion returns from this helper alone: on a null task the test is marked failed but
// the caller carries on.
void waitFor(const std::shared_ptr<TaskHandle>& task) {
    ASSERT_TRUE(task);
    blockingWait(TaskHandle::finished(task));
}

class SearchRetrievalCoordinatorTest : public glimmerdeck::test::TempRootTest {
protected:
    // The coordinator goes while the services, the cache and the temporary root still exist. Tests
    // that have already destroyed it are fine, because resetting an empty unique_ptr does nothing.
    void TearDown() override {
        coordinator.reset();
        glimmerdeck::test::TempRootTest::TearDown();
    }

    // The semantic service answers these assets, in this order.
    void answer(const QList<ScreenshotSource>& assets) {
        // Distances grow with the position (0.0, 0.1, 0.2 and so on), so the list order and the
        // order by distance agree.
        semantic.matches.clear();
        for (qsizetype i = 0; i < assets.size(); ++i)
            semantic.matches.emplace_back(assets[i], static_cast<float>(i) / 10.0F);
    }

    // Waits for the gated search and reduces its result to ids in result order. Leaving out
    // restrictTo means no explicit list, which is not the same as passing an empty one.
    QStringList gate(const QString& query, int limit = SearchEngine::semanticSearchLimit,
                     std::optional<QList<ScreenshotSource>> restrictTo = std::nullopt) {
        return idsOf(blockingWait(coordinator->semanticSearchWithLexicalGate(query, limit, std::move(restrictTo))));
    }

    // Declaration order counts here: the cache refers to corpus and metadata, and the coordinator
    // to everything above it. Members are destroyed in reverse, so the users go before what they
    // use.
    SearchCorpusIndex corpus;
    fakes::FakeSearchMetadata metadata;
    fakes::FakeSemanticSearch semantic;
    fakes::FakeVisualSearch visual;
    // The callback reads the coordinator at the moment of the call and answers 0 when there is
    // none, since some tests destroy the coordinator while the cache lives on.
    SearchMetadataCache cache{corpus, metadata, nullptr, [this] {
                                  return coordinator ? coordinator->pendingSemanticRegistrationAssets.size() : 0;
                              }};
    std::unique_ptr<SearchRetrievalCoordinator> coordinator =
        std::make_unique<SearchRetrievalCoordinator>(corpus, cache, metadata, semantic, visual);
};

// ---- The lexical gate --------------------------------------------------------------------------

struct GateCase {
    // Each row needs exactly three texts, matched by position to a, b and c. An empty string
    // leaves that photo without any stored text.
    const char* name;
    QString query;
    QStringList texts; // recognised text of photos a, b, c (the semantic order)
    QStringList kept;  // local identifiers
    bool asksService = true;
};

// A content word is a distinct word that is not a stop word, not too short and not all digits. Up
// to three of them need one match; beyond that half, rounded up: four need 2, five need 3. In
// "invoice invoice invoice total" two distinct words remain, so "invoice" alone passes, whereas
// counting all four would demand two. Queries with no content word return nothing without asking
// the service.
TEST_F(SearchRetrievalCoordinatorTest, GateNeedsOneContentWordUpToThreeAndHalfOfThemBeyond) {
    const GateCase cases[] = {
        {"stop words only", "the and with from", {"the and with from", "", ""}, {}, false},
        {"short words only", "to be or go", {"to be or go", "", ""}, {}, false},
        {"digits only", "2024 12345", {"2024 12345", "", ""}, {}, false},
        {"empty query", "", {"anything", "", ""}, {}, false},
        {"one word, case folded", "Invoice", {"nothing here", "INVOICE #12", ""}, {"b"}},
        {"three words, one suffices", "invoice total amount", {"amount due", "nothing", "the total"}, {"a", "c"}},
        {"four words, one is short of two", "invoice total amount overdue", {"amount", "invoice total", "nothing"},
         {"b"}},
        {"four words, two and three pass", "invoice total amount overdue", {"overdue total", "", "amount invoice overdue"},
         {"a", "c"}},
        {"five words need three", "invoice total amount overdue payable",
         {"invoice total", "invoice total payable", "amount"}, {"b"}},
        {"repeats count once", "invoice invoice invoice total", {"invoice", "", "nothing"}, {"a"}},
        {"stop words do not count", "invoice with the from total", {"", "total", ""}, {"b"}},
        {"substring of a longer word", "voice", {"", "", "invoices attached"}, {"c"}},
        {"a word with a digit and a letter", "abc123 2024", {"ref abc1234", "2024", ""}, {"a"}},
    };
    for (const GateCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The rows share one fixture. A text cached by the previous row would be used instead of
        // this row's stored text, so the cache is emptied along with the store and the recorded
        // requests.
        semantic.requests.clear();
        metadata.ocrTextByID.clear();
        cache.ocrTextLowercased.clear();
        answer({photo("a"), photo("b"), photo("c")});
        const QStringList names{"a", "b", "c"};
        for (qsizetype i = 0; i < names.size(); ++i)
            if (!testCase.texts[i].isEmpty()) metadata.ocrTextByID.insert(photoID(names[i]), testCase.texts[i]);

        // The expected ids follow the a, b, c order of the semantic answer, so the comparison
        // checks order as well as membership.
        QStringList expected;
        for (const QString& name : testCase.kept) expected.append(photoID(name));
        EXPECT_EQ(gate(testCase.query), expected);
        EXPECT_EQ(semantic.requests.size(), testCase.asksService ? 1 : 0);
    }
}

TEST_F(SearchRetrievalCoordinatorTest, SemanticHitsAreOverFetchedBeforeTheGateCutsThemToTheLimit) {
    // The count asked for is four times the limit but at least 20: limit 5 gives 20, limit 6 gives
    // 24. The surplus makes up for hits the gate throws away later.
    const std::pair<int, std::int64_t> fetchByLimit[] = {{1, 20}, {5, 20}, {6, 24}, {10, 40}};
    for (const auto& [limit, fetch] : fetchByLimit) {
        // Dropped for every limit so that front() is this iteration's request. The service has no
        // matches here; just the requested count matters.
        semantic.requests.clear();
        gate(QStringLiteral("invoice"), limit);
        ASSERT_EQ(semantic.requests.size(), 1);
        EXPECT_EQ(semantic.requests.front().query, QStringLiteral("invoice"));
        EXPECT_EQ(semantic.requests.front().count, fetch) << "limit " << limit;
    }
}

TEST_F(SearchRetrievalCoordinatorTest, GateKeepsAtMostTheLimitInSemanticOrder) {
    // Deliberately not alphabetical, so a result sorted by id would fail.
    const QStringList order{"h", "c", "x", "a", "q", "b"};
    QList<ScreenshotSource> hits;
    for (const QString& name : order) {
        hits.append(photo(name));
        metadata.ocrTextByID.insert(photoID(name), QStringLiteral("invoice ") + name);
    }
    // Overwrites the text from the loop, so the second hit fails the gate. It must not use up one
    // of the three places: the answer is h, x, a rather than h and x alone.
    metadata.ocrTextByID.insert(photoID("c"), QStringLiteral("nothing to see"));
    answer(hits);

    EXPECT_THAT(gate(QStringLiteral("invoice"), 3), ElementsAre(photoID("h"), photoID("x"), photoID("a")));
}

TEST_F(SearchRetrievalCoordinatorTest, HitsAreRestrictedToTheGivenListElseToTheCurrentAssets) {
    answer({photo("a"), photo("b"), photo("c"), photo("d")});
    for (const QString name : {"a", "b", "c", "d"}) metadata.ocrTextByID.insert(photoID(name), QStringLiteral("invoice"));
    const QString query = QStringLiteral("invoice");

    // No current assets and no list: every hit may stay.
    EXPECT_THAT(gate(query), ElementsAre(photoID("a"), photoID("b"), photoID("c"), photoID("d")));

    // The set lists c before a, but the result stays a, c: the set merely filters, and the
    // semantic answer decides the order. The explicit list further down names d and b, neither of
    // them current, so it replaces this set instead of being intersected with it.
    corpus.setCurrentAssets(setOf({photo("c"), photo("a")}));
    EXPECT_THAT(gate(query), ElementsAre(photoID("a"), photoID("c")));

    // A given list wins over the current assets, and an empty one lets nothing through.
    EXPECT_THAT(gate(query, 6, QList<ScreenshotSource>{photo("d"), photo("b")}), ElementsAre(photoID("b"), photoID("d")));
    // A present but empty list has to stay distinct from no list at all, which would fall back to
    // the current assets.
    EXPECT_THAT(gate(query, 6, QList<ScreenshotSource>{}), IsEmpty());
}

// No recognised text is stored here, so a match can come just from the other pieces. Every query
// is a single content word, which means that one piece containing it is enough to pass.
TEST_F(SearchRetrievalCoordinatorTest, EveryPieceOfTheHaystackCounts) {
    QDir().mkpath(path(QStringLiteral("Finance")));
    const ScreenshotSource report = file(path(QStringLiteral("Finance/QuarterlyReport.final.png")));
    // The local identifier contains "Finance" on purpose: if ids were searched, the "finance"
    // query would return this photo as well.
    const ScreenshotSource photos = photo("Finance-Budget");
    answer({report, photos});
    metadata.descriptionByID.insert(report.id(), QStringLiteral("A Sunset over mountains"));
    // An entry without a value, as opposed to a missing entry: the photo is known but has no
    // description, and the gate must cope with that.
    metadata.descriptionByID.insert(photos.id(), std::nullopt);
    // Mixed case in the names and address shows that these pieces are compared case-folded,
    // because the queries below are all lower case.
    metadata.contextByID.insert(report.id(),
                                sources::ScreenshotContext{QDateTime::currentDateTimeUtc(), QStringLiteral("Spreadsheet"),
                                                           std::nullopt,
                                                           QStringLiteral("https://www.Example.org/docs?secret=zebra"),
                                                           QStringLiteral("Budget Planning"), std::nullopt});

    const std::pair<QString, QStringList> cases[] = {
        {QStringLiteral("sunset"), {report.id()}},           // description
        {QStringLiteral("spreadsheet"), {report.id()}},      // application name
        {QStringLiteral("planning"), {report.id()}},         // window title
        {QStringLiteral("example"), {report.id()}},          // page address
        {QStringLiteral("quarterlyreport"), {report.id()}},  // file name
        {QStringLiteral("finance"), {report.id()}},          // folder; a Photos id is not part of its haystack
        {QStringLiteral("zebra"), {}},                       // the address's query is not searchable
    };
    for (const auto& [query, expected] : cases) {
        SCOPED_TRACE(query.toStdString());
        EXPECT_EQ(gate(query), expected);
    }
}

// A word counts when it ends within the first 2000 characters: 1995 + 5 letters of "zebra" just
// fits, 1996 + 5 = 2001 does not, as its last letter is cut off. The accented prefix is 1995
// characters but 3990 code units, so a cut by code units would lose the word that must be found.
TEST_F(SearchRetrievalCoordinatorTest, OnlyTheFirst2000CharactersOfRecognisedTextCount) {
    // Each accented letter is one character of two code units, so the limit is in characters.
    const QString accented = QString(QStringLiteral("e\u0301")).repeated(1995);
    const std::pair<QString, bool> cases[] = {
        {QString(1995, u'x') + QStringLiteral("zebra") + QString(3000, u'y'), true},   // ends at 2000
        {QString(1996, u'x') + QStringLiteral("zebra") + QString(2999, u'y'), false},  // ends at 2001
        {QString(4000, u'x') + QStringLiteral(" zebra ") + QString(993, u'y'), false}, // 5000, far beyond
        {accented + QStringLiteral("zebra"), true},
        {accented + QStringLiteral("xzebra"), false},
    };
    for (const auto& [text, passes] : cases) {
        SCOPED_TRACE(text.size());
        // Without this the first search would read the text cached for the previous case rather
        // than the new one in the store.
        cache.ocrTextLowercased.clear();
        metadata.ocrTextByID.insert(photoID("a"), text);
        answer({photo("a")});
        EXPECT_EQ(gate(QStringLiteral("zebra")), passes ? QStringList{photoID("a")} : QStringList{});

        // The same text already in the cache is cut alike.
        metadata.ocrTextByID.clear();
        // The whole uncut text goes in while the store is empty, so this second search depends on
        // the cache alone and shows that the cut is applied on reading too.
        cache.ocrTextLowercased.insert(photoID("a"), text);
        EXPECT_EQ(gate(QStringLiteral("zebra")), passes ? QStringList{photoID("a")} : QStringList{});
    }
}

TEST_F(SearchRetrievalCoordinatorTest, OnlyUncachedTextsAreLoadedAndTheLoadedOnesAreCachedLowerCased) {
    // Photo a is cached with a matching text while its stored text lacks the word, so it passes
    // only if the cached text wins. Photo b has to come from the store.
    answer({photo("a"), photo("b")});
    cache.ocrTextLowercased.insert(photoID("a"), QStringLiteral("invoice from the cache"));
    metadata.ocrTextByID.insert(photoID("a"), QStringLiteral("stale store text"));
    metadata.ocrTextByID.insert(photoID("b"), QStringLiteral("Invoice From The Store"));

    EXPECT_THAT(gate(QStringLiteral("invoice")), ElementsAre(photoID("a"), photoID("b")));
    // One request naming b alone. Descriptions and contexts, in contrast, are requested for both
    // hits, whether or not their texts are cached.
    EXPECT_THAT(metadata.ocrTextRequests, ElementsAre(QStringList{photoID("b")}));
    EXPECT_THAT(metadata.screenshotInfoRequests, ElementsAre(QStringList{photoID("a"), photoID("b")}));
    EXPECT_THAT(metadata.contextRequests, ElementsAre(QStringList{photoID("a"), photoID("b")}));
    EXPECT_EQ(cache.ocrTextLowercased.value(photoID("a")), QStringLiteral("invoice from the cache"));
    EXPECT_EQ(cache.ocrTextLowercased.value(photoID("b")), QStringLiteral("invoice from the store"));

    // Nothing missing: no text load at all.
    metadata.ocrTextRequests.clear();
    // The first search cached b, so both texts are now present and even an empty text request
    // would be a failure.
    gate(QStringLiteral("invoice"));
    EXPECT_THAT(metadata.ocrTextRequests, IsEmpty());
}

TEST_F(SearchRetrievalCoordinatorTest, LoadedTextsCountAsRecentlyUsedAndTheCachesAreTrimmedAfterTheGate) {
    // More cached texts than the smallest cap, the oldest first in the access order.
    for (int i = 0; i < 1600; ++i) {
        const QString id = photoID(QStringLiteral("old%1").arg(i));
        cache.ocrTextLowercased.insert(id, QStringLiteral("old text"));
        // Every cached text gets its place in the access order too, because trimming picks its
        // victims from there; old0 becomes the oldest.
        cache.textAccessOrder.touch({id});
    }
    answer({photo("a"), photo("b")});
    metadata.ocrTextByID.insert(photoID("a"), QStringLiteral("nothing"));
    metadata.ocrTextByID.insert(photoID("b"), QStringLiteral("nothing either"));

    EXPECT_THAT(gate(QStringLiteral("zebra")), IsEmpty()); // rejected: trimmed all the same
    // Trimming goes down to exactly the cap. The two texts just loaded survive because loading
    // moved them to the recent end, and old0 is among those dropped.
    EXPECT_EQ(cache.ocrTextLowercased.size(), cache.cap());
    EXPECT_TRUE(cache.ocrTextLowercased.contains(photoID("a")));
    EXPECT_TRUE(cache.ocrTextLowercased.contains(photoID("b")));
    EXPECT_FALSE(cache.ocrTextLowercased.contains(photoID("old0")));
    // Looks at the last two entries, the most recently used. Their order relative to each other is
    // left open.
    EXPECT_THAT(cache.textAccessOrder.toList().mid(cache.textAccessOrder.size() - 2),
                UnorderedElementsAre(photoID("a"), photoID("b")));
}

// The invalidation has to fall between the start of the text load and its end. The gate pins the
// load in that window, and the expectations then separate the two uses of a loaded text: answering
// the running query and filling the cache.
TEST_F(SearchRetrievalCoordinatorTest, ATextRewrittenDuringTheLoadIsNotCachedFromIt) {
    answer({photo("a"), photo("b")});
    metadata.ocrTextByID.insert(photoID("a"), QStringLiteral("invoice before the rewrite"));
    metadata.ocrTextByID.insert(photoID("b"), QStringLiteral("invoice"));
    metadata.ocrTextsGate = std::make_shared<glimmerdeck::test::TestGate>();

    auto searching = coordinator->semanticSearchWithLexicalGate(QStringLiteral("invoice"), 6, std::nullopt);
    // Shows that the search has already reached the text load without any event loop turn;
    // otherwise the invalidation would come too early to test anything.
    ASSERT_EQ(metadata.ocrTextsGate->waiterCount(), 1U);
    cache.invalidateOCRTexts(QStringList{photoID("a")});
    metadata.ocrTextsGate->open();

    // The text read still answers this query, but only the untouched one is kept for later.
    EXPECT_THAT(idsOf(blockingWait(std::move(searching))), ElementsAre(photoID("a"), photoID("b")));
    EXPECT_FALSE(cache.ocrTextLowercased.contains(photoID("a")));
    EXPECT_EQ(cache.ocrTextLowercased.value(photoID("b")), QStringLiteral("invoice"));
    // The access order must stay in step with the cache, so a text that was not cached leaves no
    // entry there either.
    EXPECT_FALSE(cache.textAccessOrder.contains(photoID("a")));
}

// The query has a content word, so the service is asked once. With no candidates to check, none of
// the three metadata loads may start.
TEST_F(SearchRetrievalCoordinatorTest, NoHitsLoadNothing) {
    answer({});
    EXPECT_THAT(gate(QStringLiteral("invoice")), IsEmpty());
    EXPECT_EQ(semantic.requests.size(), 1);
    EXPECT_THAT(metadata.ocrTextRequests, IsEmpty());
    EXPECT_THAT(metadata.screenshotInfoRequests, IsEmpty());
    EXPECT_THAT(metadata.contextRequests, IsEmpty());
}

TEST_F(SearchRetrievalCoordinatorTest, RejectingEveryCandidateLogsBothLines) {
    glimmerdeck::test::LoggerHarness logs(paths(),
                                          LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    const auto logged = [&](const QString& line) { return logs.messages().contains(line); };
    answer({photo("a"), photo("b")});
    metadata.ocrTextByID.insert(photoID("a"), QStringLiteral("nothing"));

    EXPECT_THAT(gate(QStringLiteral("Zebra stripes")), IsEmpty());
    // The length is that of the raw query: 5 + 1 + 7 = 13 for "Zebra stripes". The lines carry
    // counts and not the query itself.
    EXPECT_TRUE(logged(QStringLiteral("Semantic lexical gate rejected all candidates (queryLength=13)")));
    EXPECT_TRUE(logged(QStringLiteral("Semantic lexical gate: queryLength=13, queryTokenCount=2, candidates=2, kept=0")));

    // Photo b had no text in the first search. It must be looked up again now, so a missing text
    // may not have been remembered in a way that hides this one.
    metadata.ocrTextByID.insert(photoID("b"), QStringLiteral("zebra"));
    EXPECT_THAT(gate(QStringLiteral("Zebra stripes")), ElementsAre(photoID("b")));
    EXPECT_TRUE(logged(QStringLiteral("Semantic lexical gate: queryLength=13, queryTokenCount=2, candidates=2, kept=1")));
    // Still one rejection line from the first search: the second kept a candidate and adds just
    // the summary line.
    EXPECT_EQ(logs.messages().filter(QStringLiteral("rejected all candidates")).size(), 1);
    // The gate's cache audit logs from the pool: it ends before the harness goes.
    glimmerdeck::test::drainBackgroundWork();
}

// The token is cancelled while the service is still working, so the hit it returns afterwards must
// be discarded before any metadata is requested.
TEST_F(SearchRetrievalCoordinatorTest, CancellationDuringTheSemanticQueryGivesNothing) {
    answer({photo("a")});
    metadata.ocrTextByID.insert(photoID("a"), QStringLiteral("invoice"));
    semantic.gate = std::make_shared<glimmerdeck::test::TestGate>();
    CancellationSource cancellation;

    auto searching = coordinator->semanticSearchWithLexicalGate(QStringLiteral("invoice"), 6, std::nullopt,
                                                                cancellation.token());
    ASSERT_EQ(semantic.gate->waiterCount(), 1U);
    cancellation.cancel();
    semantic.gate->open();
    EXPECT_TRUE(blockingWait(std::move(searching)).isEmpty());
    EXPECT_THAT(metadata.ocrTextRequests, IsEmpty());
}

TEST_F(SearchRetrievalCoordinatorTest, CancellationDuringTheGateLoadsAwaitsThemAndGivesNothing) {
    answer({photo("a"), photo("b")});
    metadata.ocrTextByID.insert(photoID("a"), QStringLiteral("invoice"));
    metadata.ocrTextsGate = std::make_shared<glimmerdeck::test::TestGate>();
    metadata.screenshotInfosGate = std::make_shared<glimmerdeck::test::TestGate>();
    CancellationSource cancellation;

    // Two of the loads are held by gates. The context load has none, so its recorded request shows
    // that it was started without waiting for the others.
    auto searching = coordinator->semanticSearchWithLexicalGate(QStringLiteral("invoice"), 6, std::nullopt,
                                                                cancellation.token());
    // All three loads are under way at once.
    EXPECT_EQ(metadata.ocrTextsGate->waiterCount(), 1U);
    EXPECT_EQ(metadata.screenshotInfosGate->waiterCount(), 1U);
    EXPECT_EQ(metadata.contextRequests.size(), 1);
    cancellation.cancel();
    metadata.ocrTextsGate->open();
    // Lets the released text load continue while the other one is still held. The search has to
    // sit out the remaining load before it ends, and then report nothing.
    QCoreApplication::processEvents();
    metadata.screenshotInfosGate->open();

    EXPECT_TRUE(blockingWait(std::move(searching)).isEmpty());
    EXPECT_THAT(cache.ocrTextLowercased, IsEmpty()); // a cancelled load merges nothing
}

// ---- Semantic candidates with distances --------------------------------------------------------

TEST_F(SearchRetrievalCoordinatorTest, CandidatesKeepTheirDistancesOrderAndLimit) {
    // The missing distance in second place must come through as missing, neither replaced by a
    // number nor used to drop or reorder the hit.
    semantic.matches = {{photo("c"), 0.1F}, {photo("a"), std::nullopt}, {photo("b"), 0.4F}, {photo("d"), 0.5F}};

    auto all = blockingWait(coordinator->semanticCandidates(QStringLiteral("the"), 3, std::nullopt));
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].first.id(), photoID("c"));
    EXPECT_EQ(all[0].second, 0.1F);
    EXPECT_EQ(all[1].first.id(), photoID("a"));
    EXPECT_EQ(all[1].second, std::nullopt);
    EXPECT_EQ(all[2].second, 0.4F);
    // No gate here: even a stop word asks the service, and without a restriction it fetches the limit.
    ASSERT_EQ(semantic.requests.size(), 1);
    EXPECT_EQ(semantic.requests.front().count, 3);

    semantic.requests.clear();
    // With a restriction the over-fetch applies: four times 1 is below 20, so 20 are requested.
    // The hits b and d both qualify, and the limit of 1 keeps b, the earlier one.
    auto restricted = blockingWait(
        coordinator->semanticCandidates(QStringLiteral("invoice"), 1, QList<ScreenshotSource>{photo("b"), photo("d")}));
    ASSERT_EQ(restricted.size(), 1);
    EXPECT_EQ(restricted[0].first.id(), photoID("b"));
    EXPECT_EQ(restricted[0].second, 0.4F);
    EXPECT_EQ(semantic.requests.front().count, 20);

    semantic.requests.clear();
    // Current assets restrict the hits like an explicit list, so the fetch grows to 4 * 6 = 24.
    // The result again follows the service's order, a before d.
    corpus.setCurrentAssets(setOf({photo("d"), photo("a")}));
    auto current = blockingWait(coordinator->semanticCandidates(QStringLiteral("invoice"), 6, std::nullopt));
    ASSERT_EQ(current.size(), 2);
    EXPECT_EQ(current[0].first.id(), photoID("a"));
    EXPECT_EQ(current[1].first.id(), photoID("d"));
    EXPECT_EQ(semantic.requests.front().count, 24);
}

TEST_F(SearchRetrievalCoordinatorTest, CandidatesAreEmptyForAnEmptyQueryOrACancelledSearch) {
    semantic.matches = {{photo("a"), 0.2F}};
    // An empty query is the one case here that returns without asking the service; stop words
    // alone do not prevent the call, as the test above shows.
    EXPECT_TRUE(blockingWait(coordinator->semanticCandidates(QString(), 5, std::nullopt)).isEmpty());
    EXPECT_THAT(semantic.requests, IsEmpty());

    semantic.gate = std::make_shared<glimmerdeck::test::TestGate>();
    CancellationSource cancellation;
    auto searching = coordinator->semanticCandidates(QStringLiteral("invoice"), 5, std::nullopt, cancellation.token());
    cancellation.cancel();
    semantic.gate->open();
    EXPECT_TRUE(blockingWait(std::move(searching)).isEmpty());
}

// ---- Registration with the semantic service ----------------------------------------------------

TEST_F(SearchRetrievalCoordinatorTest, ABurstOfAdditionsIsRegisteredOnce) {
    // All four calls happen before the event loop turns, so no task has begun yet. Pending assets
    // are keyed by id: the second a adds nothing and the empty list is harmless, leaving three.
    coordinator->queueSemanticRegistration({photo("a")});
    coordinator->queueSemanticRegistration({photo("b"), photo("c")});
    coordinator->queueSemanticRegistration({});
    coordinator->queueSemanticRegistration({photo("a")});
    EXPECT_EQ(coordinator->pendingSemanticRegistrationAssets.size(), 3);

    waitFor(coordinator->semanticRegistrationTask);
    ASSERT_EQ(semantic.registered.size(), 1);
    EXPECT_THAT(idsOf(semantic.registered.front()), UnorderedElementsAre(photoID("a"), photoID("b"), photoID("c")));
    EXPECT_THAT(coordinator->pendingSemanticRegistrationAssets, IsEmpty());
    // Completion clears both the pending assets and the stored task, so an empty task means that
    // no registration is outstanding.
    EXPECT_FALSE(coordinator->semanticRegistrationTask);
}

TEST_F(SearchRetrievalCoordinatorTest, OnlyTheUncancelledRegistrationClearsThePendingAssets) {
    const auto firstGate = std::make_shared<glimmerdeck::test::TestGate>();
    semantic.registrationGate = firstGate;
    coordinator->queueSemanticRegistration({photo("a")});
    const auto first = coordinator->semanticRegistrationTask;
    // The first registration must have reached the service before the next addition arrives,
    // otherwise it would be cancelled before it began and the test would cover another case.
    ASSERT_TRUE(turnUntil([&] { return semantic.registered.size() == 1; }));

    const auto secondGate = std::make_shared<glimmerdeck::test::TestGate>();
    // The first call keeps waiting on its own gate; the new one applies to the next call. That
    // lets the two registrations be finished separately and in a chosen order.
    semantic.registrationGate = secondGate;
    coordinator->queueSemanticRegistration({photo("b")});
    const auto second = coordinator->semanticRegistrationTask;
    EXPECT_TRUE(first->isCancelled());
    ASSERT_TRUE(turnUntil([&] { return semantic.registered.size() == 2; }));
    // The second registration carries a again: the first was cancelled before it could confirm it,
    // so dropping a here would lose the asset.
    EXPECT_THAT(idsOf(semantic.registered[1]), UnorderedElementsAre(photoID("a"), photoID("b")));

    firstGate->open();
    waitFor(first);
    // The first task finishes late, after it was superseded. It must neither clear assets that the
    // second is still registering nor remove the second task's handle.
    EXPECT_THAT(coordinator->pendingSemanticRegistrationAssets.keys(), UnorderedElementsAre(photoID("a"), photoID("b")));
    EXPECT_EQ(coordinator->semanticRegistrationTask, second);

    secondGate->open();
    waitFor(second);
    EXPECT_THAT(coordinator->pendingSemanticRegistrationAssets, IsEmpty());
    EXPECT_FALSE(coordinator->semanticRegistrationTask);
}

TEST_F(SearchRetrievalCoordinatorTest, FullRegistrationReplacesTheMapAndAdditionsDuringItRestartIt) {
    // Leaves x pending. The full registration then drops it, because the full list replaces
    // whatever the service holds and makes separate additions pointless.
    coordinator->queueSemanticRegistration({photo("x")});
    const auto firstGate = std::make_shared<glimmerdeck::test::TestGate>();
    semantic.registrationGate = firstGate;
    coordinator->performFullSemanticRegistration(setOf({photo("a"), photo("b")}));
    EXPECT_THAT(coordinator->pendingSemanticRegistrationAssets, IsEmpty());
    EXPECT_TRUE(coordinator->isPerformingFullSemanticRegistration);
    const auto first = coordinator->semanticRegistrationTask;
    // The list is made on the pool first: waited for with a deadline, not a number of turns.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return semantic.replaced.size() == 1; }));
    EXPECT_THAT(idsOf(semantic.replaced[0]), ElementsAre(photoID("a"), photoID("b")));

    // An addition while the full registration runs restarts it with the whole current list.
    const auto secondGate = std::make_shared<glimmerdeck::test::TestGate>();
    semantic.registrationGate = secondGate;
    // Has to be set before the addition is queued: the restarted registration takes its list from
    // the corpus, not from the queued assets, so c would otherwise be missing.
    corpus.setCurrentAssets(setOf({photo("a"), photo("b"), photo("c")}));
    coordinator->queueSemanticRegistration({photo("c")});
    EXPECT_THAT(coordinator->pendingSemanticRegistrationAssets, IsEmpty());
    const auto second = coordinator->semanticRegistrationTask;
    ASSERT_NE(first, second);
    EXPECT_TRUE(first->isCancelled());

    firstGate->open();
    waitFor(first);
    EXPECT_TRUE(coordinator->isPerformingFullSemanticRegistration); // the cancelled one leaves the flag

    secondGate->open();
    waitFor(second);
    EXPECT_FALSE(coordinator->isPerformingFullSemanticRegistration);
    EXPECT_FALSE(coordinator->semanticRegistrationTask);
    ASSERT_EQ(semantic.replaced.size(), 2);
    EXPECT_THAT(idsOf(semantic.replaced[1]), ElementsAre(photoID("a"), photoID("b"), photoID("c")));
    // c reached the service as part of the second full list and not through a separate addition.
    EXPECT_THAT(semantic.registered, IsEmpty());
}

TEST_F(SearchRetrievalCoordinatorTest, RegistrationEndsQuietlyWhenTheCoordinatorIsGone) {
    // Gone before the task began: the service is not asked.
    coordinator->queueSemanticRegistration({photo("a")});
    // The handle is held here because the coordinator's own copy vanishes with it. The task begins
    // on a later event loop turn, so it finds the coordinator gone and must still finish, or the
    // wait would hang.
    auto notStarted = coordinator->semanticRegistrationTask;
    coordinator.reset();
    waitFor(notStarted);
    EXPECT_THAT(semantic.registered, IsEmpty());

    // Gone while the service works: the task ends without touching it.
    coordinator = std::make_unique<SearchRetrievalCoordinator>(corpus, cache, metadata, semantic, visual);
    semantic.registrationGate = std::make_shared<glimmerdeck::test::TestGate>();
    coordinator->queueSemanticRegistration({photo("a")});
    auto running = coordinator->semanticRegistrationTask;
    // Makes sure that the service call is under way before the coordinator is destroyed; the gate
    // opens afterwards, so the task resumes with its owner gone.
    ASSERT_TRUE(turnUntil([&] { return semantic.registered.size() == 1; }));
    coordinator.reset();
    semantic.registrationGate->open();
    waitFor(running); // the sanitizers catch any touch of the freed coordinator
    EXPECT_EQ(semantic.registered.size(), 1);
}

// ---- Text-encoder warm-up and reset ------------------------------------------------------------

TEST_F(SearchRetrievalCoordinatorTest, WarmUpIsRequestedOnceUntilReset) {
    // The first request stores a task and the second must return to that same one. After it has
    // finished, a third request starts nothing either, because the flag and not the running task
    // decides. Reset clears both, which makes a new warm-up possible.
    coordinator->requestSigLIP2WarmupIfNeeded();
    const auto warmUp = coordinator->siglip2ModelWarmupTask;
    coordinator->requestSigLIP2WarmupIfNeeded();
    EXPECT_EQ(coordinator->siglip2ModelWarmupTask, warmUp);
    waitFor(warmUp);
    coordinator->requestSigLIP2WarmupIfNeeded();
    EXPECT_EQ(visual.warmUpCount, 1);
    EXPECT_TRUE(coordinator->hasRequestedSigLIP2Warmup);
    EXPECT_EQ(coordinator->siglip2ModelWarmupTask, warmUp); // the finished task stays stored

    coordinator->reset();
    EXPECT_FALSE(coordinator->hasRequestedSigLIP2Warmup);
    EXPECT_FALSE(coordinator->siglip2ModelWarmupTask);
    coordinator->requestSigLIP2WarmupIfNeeded();
    waitFor(coordinator->siglip2ModelWarmupTask);
    EXPECT_EQ(visual.warmUpCount, 2);
}

TEST_F(SearchRetrievalCoordinatorTest, ResetCancelsTheTasksAndForgetsPendingWork) {
    semantic.registrationGate = std::make_shared<glimmerdeck::test::TestGate>();
    coordinator->performFullSemanticRegistration(setOf({photo("a")}));
    coordinator->queueSemanticRegistration({photo("b")});
    // Taken after the addition, which restarted the full registration, so this is the newer task
    // and the one that reset has to cancel.
    const auto registration = coordinator->semanticRegistrationTask;
    coordinator->requestSigLIP2WarmupIfNeeded();
    const auto warmUp = coordinator->siglip2ModelWarmupTask;

    // The event loop has not turned since the tasks were stored, so neither has reached its
    // service. That is why no replaced list and no warm-up may be recorded afterwards.
    coordinator->reset();
    EXPECT_TRUE(registration->isCancelled());
    EXPECT_TRUE(warmUp->isCancelled());
    EXPECT_FALSE(coordinator->semanticRegistrationTask);
    EXPECT_FALSE(coordinator->siglip2ModelWarmupTask);
    EXPECT_FALSE(coordinator->isPerformingFullSemanticRegistration);
    EXPECT_FALSE(coordinator->hasRequestedSigLIP2Warmup);
    EXPECT_THAT(coordinator->pendingSemanticRegistrationAssets, IsEmpty());

    // Opened so that nothing can stay blocked on it: the cancelled tasks must end, and the
    // registration queued below has to pass the same gate.
    semantic.registrationGate->open();
    waitFor(registration);
    waitFor(warmUp);
    EXPECT_THAT(semantic.replaced, IsEmpty());
    EXPECT_EQ(visual.warmUpCount, 0);

    coordinator->queueSemanticRegistration({photo("c")});
    waitFor(coordinator->semanticRegistrationTask);
    ASSERT_EQ(semantic.registered.size(), 1);
    // Only c arrives. Neither the earlier a and b nor the full-registration mode survived the
    // reset, since this came in as a plain addition.
    EXPECT_THAT(idsOf(semantic.registered.front()), ElementsAre(photoID("c")));
}

// Through the engine: asset updates ask for the warm-up, the unload notification and the library
// reset let the next update ask again.
class RetrievalThroughEngineTest : public fakes::SearchEngineTestRig {};

// Two updates in a row share one warm-up. After the unload notification two more updates add just
// one, giving 2, and after the reset one update brings the count to 3.
TEST_F(RetrievalThroughEngineTest, AssetUpdatesWarmTheTextEncoderOnceUntilUnloadOrReset) {
    const auto update = [&](const QList<ScreenshotSource>& assets) {
        SearchEngine::AssetChange change;
        change.kind = SearchEngine::AssetChange::Kind::full;
        engine->applyAssetUpdate(setOf(assets), change);
        // Waits until the registration has finished, so that each update leaves its own replaced
        // list instead of being cancelled by the next one.
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return !engine->retrievalCoordinator().semanticRegistrationTask; }));
        // The warm-up task stays stored after it ends, so on later updates this wait may meet one
        // that is already finished.
        if (const auto warmUp = engine->retrievalCoordinator().siglip2ModelWarmupTask)
            blockingWait(TaskHandle::finished(warmUp));
    };

    update({photo("a")});
    update({photo("a"), photo("b")});
    EXPECT_EQ(providers.visual->warmUpCount, 1);
    ASSERT_EQ(providers.semantic->replaced.size(), 2);
    EXPECT_THAT(idsOf(providers.semantic->replaced.back()), ElementsAre(photoID("a"), photoID("b")));

    // Nothing in the coordinator is called directly here: the notification alone must make the
    // next update ask for a warm-up again.
    notifications.post(QStringLiteral("siglip2ModelsDidUnload"));
    update({photo("b")});
    update({photo("c")});
    EXPECT_EQ(providers.visual->warmUpCount, 2);

    engine->resetRetrievalCoordinator();
    update({photo("c")});
    EXPECT_EQ(providers.visual->warmUpCount, 3);
}

} // namespace
