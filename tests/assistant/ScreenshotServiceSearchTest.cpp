/*
 * Tests the search side of ScreenshotService: choosing a mode, narrowing the library to
 * candidates, and ranking what the OCR, semantic and visual lists return. The tests load the rig's
 * fake library with assets and ready-made hits, run the service to its end, then check the hits
 * along with the queries and limits the fake recorded. Expected scores are written as formulas, so
 * the weights and the decay by rank can be read from the assertions. Two parameterised tables
 * cover the mode choice and the filters.
 */
#include "assistant/ScreenshotError.h"
#include "core/AsyncKit.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "support/assistant/FakeScreenshotProviders.h"

#include <gtest/gtest.h>

#include <cmath>

namespace glimmerdeck::assistant {
namespace {

using test::fileShot;
using test::photoShot;
using test::utc;

// Gives each test its own rig, so hits, dates and recorded calls don't carry over from one test to
// the next.
class ScreenshotServiceSearchTest : public glimmerdeck::test::TempRootTest {
protected:
    // The harness is built on the first call. A test that checks messages therefore calls logs()
    // before the action it watches; called only afterwards, it would start too late to see the
    // message.
    glimmerdeck::test::LoggerHarness& logs() {
        if (!m_logs) {
            m_logs = std::make_unique<glimmerdeck::test::LoggerHarness>(
                paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
        }
        return *m_logs;
    }
    QList<ScreenshotSearchResult> search(const QString& query, int limit, const QString& type,
                                         ScreenshotSearchFilters filters = {}) {
        return blockingWait(rig.service->search(query, limit, type, std::move(filters)));
    }
    // Keeps the order of the hits and any duplicates, so comparing the list checks ranking as well
    // as membership.
    static QStringList ids(const QList<ScreenshotSearchResult>& hits) {
        QStringList list;
        for (const ScreenshotSearchResult& hit : hits) list.append(hit.asset.id());
        return list;
    }

    test::ServiceRig rig;

private:
    // Declared after the rig and so destroyed before it, while the base class that supplies
    // paths() outlives both.
    std::unique_ptr<glimmerdeck::test::LoggerHarness> m_logs;
};

// One row of the mode table. Query and type are UTF-16 literals, turned into QString only inside
// the test.
struct ModeCase {
    const char* name;
    bool ready;
    const char16_t* query;
    const char16_t* type;
    ScreenshotSearchMode mode;
};

class SearchModeTest : public ScreenshotServiceSearchTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(SearchModeTest, ExplicitTypesWinElseTheQueryDecides) {
    // Set before the call, because readiness changes the answer for the "auto" type: with false,
    // "screenshot of a cat" gives ocr, with true it gives semantic.
    rig.searchStatus->status.semanticReady = GetParam().ready;
    EXPECT_EQ(blockingWait(rig.service->resolveSearchMode(QString::fromUtf16(GetParam().query),
                                                          QString::fromUtf16(GetParam().type))),
              GetParam().mode);
}

// The first three rows show that an explicit type wins whatever its case and even when semantic
// search is not ready. The others go by the query: "cat" is one short word and gives hybrid, "cats
// and dogs" gives semantic, and the digits in "error 404" give ocr. An unknown type such as
// "fuzzy" counts as auto, and so does " semantic", since the leading space is kept; had it been
// trimmed, the last row would give semantic.
INSTANTIATE_TEST_SUITE_P(
    Table, SearchModeTest,
    testing::Values(ModeCase{"OCRUpperCase", false, u"red car on a street", u"OCR", ScreenshotSearchMode::ocr},
                    ModeCase{"SemanticCapitalised", false, u"error 404", u"Semantic", ScreenshotSearchMode::semantic},
                    ModeCase{"HybridEvenWhenNotReady", false, u"error 404", u"hybrid", ScreenshotSearchMode::hybrid},
                    ModeCase{"NotReadyFallsBackToOCR", false, u"screenshot of a cat", u"auto", ScreenshotSearchMode::ocr},
                    ModeCase{"ShortSingleWord", true, u"cat", u"auto", ScreenshotSearchMode::hybrid},
                    ModeCase{"ThreePlainWords", true, u"cats and dogs", u"auto", ScreenshotSearchMode::semantic},
                    ModeCase{"DigitsPreferOCR", true, u"error 404", u"auto", ScreenshotSearchMode::ocr},
                    ModeCase{"IndicatorWord", true, u"screenshot of a cat", u"auto", ScreenshotSearchMode::semantic},
                    ModeCase{"QuotedTwoWords", true, u"\"login screen\"", u"auto", ScreenshotSearchMode::ocr},
                    ModeCase{"UnknownTypeIsAuto", true, u"cats and dogs", u"fuzzy", ScreenshotSearchMode::semantic},
                    ModeCase{"TypeIsNotTrimmed", true, u"error 404", u" semantic", ScreenshotSearchMode::ocr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenshotServiceSearchTest, NotReadyLogsTheOCRFallback) {
    // Called for its side effect: the harness has to exist before the mode is resolved.
    logs();
    rig.searchStatus->status.semanticReady = false;
    EXPECT_EQ(blockingWait(rig.service->resolveSearchMode(QStringLiteral("cats and dogs"), QStringLiteral("auto"))),
              ScreenshotSearchMode::ocr);
    EXPECT_TRUE(logs().messages().contains(QStringLiteral("Semantic search unavailable; using OCR fallback")));
}

// A hit at rank r scores exp(-0.3 * r), plus the score of its text match if it has one. With b at
// rank 1 that gives about 0.741 + 1.5 = 2.241, enough to pass a, which has 1.0 from rank 0.
TEST_F(ScreenshotServiceSearchTest, SemanticHitsScoreByRankAndKeepATextMatchTier) {
    const auto a = photoShot(QStringLiteral("A"), utc(2024, 3, 5, 14, 7, 9));
    const auto b = fileShot(QStringLiteral("/shots/Screen Shot 2.png"));
    const auto c = photoShot(QStringLiteral("C"));
    rig.library->assets = {a, b, c};
    rig.library->gatedSemanticHits = {a, b, c};
    // Only b gets stored text, so the matcher below sees "exact" for b and no such text for a and
    // c.
    rig.library->texts.insert(b.id(), library::SearchResult{b, QStringLiteral("exact"), QStringLiteral("d"), {}, 1, 0});
    // Decides by the OCR text alone and ignores the query, which ties the match to b whatever is
    // searched for.
    rig.library->textMatch = [](const QString&, const std::optional<QString>& ocr, const std::optional<QString>&) {
        return ocr == QStringLiteral("exact") ? ScreenshotLibraryProviding::LexicalMatch{6, 1.5}
                                              : ScreenshotLibraryProviding::LexicalMatch{0, 0};
    };
    // Gives c a date in the table although the asset has none, to show below that createdAt still
    // stays null.
    rig.tableDates({{c.id(), utc(2024, 1, 1)}});

    const QList<ScreenshotSearchResult> hits = search(QStringLiteral("meeting"), 10, QStringLiteral("semantic"));
    // The exact text match leads; the others keep their rank order.
    ASSERT_EQ(ids(hits), (QStringList{b.id(), a.id(), c.id()}));
    EXPECT_DOUBLE_EQ(hits[1].score, 1.0);
    // The matcher returned tier 0 for this hit, yet it reports 3, the tier of a semantic hit
    // without a text match. The hit with a match keeps its 6.
    EXPECT_EQ(hits[1].lexicalTier, 3);
    EXPECT_DOUBLE_EQ(hits[0].score, 1.5 + std::exp(-0.3));
    EXPECT_NEAR(hits[0].score - 1.5, 0.741, 0.0005);
    EXPECT_EQ(hits[0].lexicalTier, 6);
    // Rank 2 in the semantic list, so exp(-0.3 * 2), about 0.549. Ranks count from the semantic
    // list and not from the final order, where b has moved to the front.
    EXPECT_DOUBLE_EQ(hits[2].score, std::exp(-0.6));
    EXPECT_EQ(hits[0].ocrText, QStringLiteral("exact"));
    EXPECT_EQ(hits[0].description, QStringLiteral("d"));
    // Names and dates are the asset's own; the asset-dates table never fills createdAt here.
    EXPECT_EQ(hits[1].filename, QStringLiteral("Photos screenshot 2024-03-05 14.07.09"));
    EXPECT_EQ(hits[0].filename, QStringLiteral("Screen Shot 2.png"));
    EXPECT_EQ(hits[1].createdAt, QStringLiteral("2024-03-05T14:07:09Z"));
    EXPECT_EQ(hits[2].createdAt, std::nullopt);
    for (const ScreenshotSearchResult& hit : hits) EXPECT_EQ(hit.appName, std::nullopt);
    // In semantic mode the caller's limit is passed on as it is; hybrid mode doubles it.
    EXPECT_EQ(rig.library->gatedSemanticLimits, QList<int>{10});
    EXPECT_EQ(rig.library->lexicalQueries, QStringList{QStringLiteral("meeting")});
}

// The service hands the query on unsplit and takes score and tier from the library's hit
// unchanged.
TEST_F(ScreenshotServiceSearchTest, OCRModeSearchesTheWholeQueryOverTheCandidates) {
    const auto a = photoShot(QStringLiteral("A"));
    const auto b = photoShot(QStringLiteral("B"));
    rig.library->assets = {a, b};
    rig.library->lexicalHits = {library::SearchResult{b, QStringLiteral("t"), {}, {}, 2.25, 5}};
    ScreenshotSearchFilters filters;
    // Takes a out before the search, so the candidate list recorded by the fake must hold b alone.
    filters.excludedAssetIDs = {a.id()};
    const QList<ScreenshotSearchResult> hits = search(QStringLiteral("error 404"), 7, QStringLiteral("ocr"), filters);
    ASSERT_EQ(hits.size(), 1);
    EXPECT_DOUBLE_EQ(hits[0].score, 2.25);
    EXPECT_EQ(hits[0].lexicalTier, 5);
    EXPECT_EQ(rig.library->lexicalQueries, QStringList{QStringLiteral("error 404")});
    EXPECT_EQ(rig.library->lexicalLimits, QList<int>{7});
    ASSERT_EQ(rig.library->lexicalCandidates.size(), 1);
    EXPECT_EQ(rig.library->lexicalCandidates[0], QList<library::ScreenshotSource>{b});
}

// Hybrid mode asks all three lists and adds up their weighted scores for each asset. Here a is in
// all three: 0.72 + 0.8 + 0.25 = 1.77. The other asset is only in the visual list at rank 1 and
// gets 0.25 * exp(-0.3), about 0.185.
TEST_F(ScreenshotServiceSearchTest, HybridMergesTheThreeListsAndOverFetches) {
    const auto a = photoShot(QStringLiteral("A"));
    const auto v = photoShot(QStringLiteral("V"));
    rig.library->assets = {a, v};
    rig.library->gatedSemanticHits = {a};
    rig.library->lexicalHits = {library::SearchResult{a, {}, {}, {}, 2.0, 5}};
    rig.library->visualHits = {a, v};
    const QList<ScreenshotSearchResult> hits = search(QStringLiteral("cat"), 10, QStringLiteral("hybrid"));
    ASSERT_EQ(hits.size(), 2);
    // s = 1.0 (rank 0, no text match), o = 2.0, v = 1.0 (visual rank 0).
    EXPECT_DOUBLE_EQ(hits[0].score, 0.6 * 1.2 * 1.0 + 0.4 * 2.0 + 0.25 * 1.0);
    // The merged hit carries tier 5 from its OCR hit; the one found by the visual list alone gets
    // 3.
    EXPECT_EQ(hits[0].lexicalTier, 5);
    EXPECT_EQ(hits[1].asset, v);
    EXPECT_DOUBLE_EQ(hits[1].score, 0.25 * std::exp(-0.3));
    EXPECT_EQ(hits[1].lexicalTier, 3);
    // Each list is asked for twice the limit, 2 * 10 = 20, which leaves the merge more to choose
    // from than it returns.
    EXPECT_EQ(rig.library->gatedSemanticLimits, QList<int>{20});
    EXPECT_EQ(rig.library->lexicalLimits, QList<int>{20});
    EXPECT_EQ(rig.library->visualLimits, QList<int>{20});
}

// The smallest useful limit: each list is still asked for 2, and the merged result is then cut to
// 1. The asset at visual rank 0 stays.
TEST_F(ScreenshotServiceSearchTest, HybridLimitOneAsksEachListForTwo) {
    const auto a = photoShot(QStringLiteral("A"));
    const auto b = photoShot(QStringLiteral("B"));
    rig.library->assets = {a, b};
    rig.library->visualHits = {a, b};
    const QList<ScreenshotSearchResult> hits = search(QStringLiteral("cat"), 1, QStringLiteral("hybrid"));
    EXPECT_EQ(ids(hits), QStringList{a.id()});
    EXPECT_EQ(rig.library->gatedSemanticLimits, QList<int>{2});
    EXPECT_EQ(rig.library->lexicalLimits, QList<int>{2});
    EXPECT_EQ(rig.library->visualLimits, QList<int>{2});
}

// One row of the filter table; kept holds asset ids in the order the library lists them.
struct FilterCase {
    const char* name;
    ScreenshotSearchFilters filters;
    QStringList kept;
};

class SearchFilterTest : public ScreenshotServiceSearchTest, public testing::WithParamInterface<FilterCase> {};

// Three instants exactly one day apart. They serve both as capture dates and as bounds, so
// equality at a bound can be tested exactly.
const QDateTime day1 = utc(2024, 5, 1, 9);
const QDateTime day2 = utc(2024, 5, 2, 9);
const QDateTime day3 = utc(2024, 5, 3, 9);

// Lets a table row name just the bounds it needs; an empty optional means no bound on that side.
ScreenshotSearchFilters filtersOf(std::optional<QDateTime> after, std::optional<QDateTime> before,
                                  std::optional<QString> kind = std::nullopt, QSet<QString> excluded = {}) {
    return ScreenshotSearchFilters{std::move(after), std::move(before), std::move(kind), std::move(excluded)};
}

TEST_P(SearchFilterTest, KeepsTheCandidatesInLibraryOrder) {
    // Photos and files alternate, so a filter that grouped the two kinds would break the expected
    // order.
    rig.library->assets = {photoShot(QStringLiteral("P1"), day1), fileShot(QStringLiteral("/f/2.png"), day2),
                           photoShot(QStringLiteral("P3"), day3), fileShot(QStringLiteral("/f/undated.png"))};
    rig.tableDates({}); // the undated one stays undated
    const auto kept = blockingWait(rig.service->filteredCandidates(rig.library->assets, GetParam().filters));
    QStringList keptIds;
    for (const auto& source : kept) keptIds.append(source.id());
    EXPECT_EQ(keptIds, GetParam().kept);
}

// The kind is compared with its case, so "Photos" keeps nothing. Without a date bound the undated
// file stays; one bound is enough to drop it. JustAfter sets the lower bound one millisecond past
// day2, which excludes the file taken at day2 and keeps P3. Backwards has its lower bound above
// the upper one and gives an empty list, not an error.
INSTANTIATE_TEST_SUITE_P(
    Table, SearchFilterTest,
    testing::Values(
        FilterCase{"None", {}, {"photos://P1", "/f/2.png", "photos://P3", "/f/undated.png"}},
        FilterCase{"Photos", filtersOf({}, {}, QStringLiteral("photos")), {"photos://P1", "photos://P3"}},
        FilterCase{"CapitalPhotosMatchesNothing", filtersOf({}, {}, QStringLiteral("Photos")), {}},
        FilterCase{"Folder", filtersOf({}, {}, QStringLiteral("folder")), {"/f/2.png", "/f/undated.png"}},
        FilterCase{"Excluded", filtersOf({}, {}, {}, {QStringLiteral("photos://P1")}),
                   {"/f/2.png", "photos://P3", "/f/undated.png"}},
        // Both bounds are inclusive; an undated screenshot cannot be placed and is left out.
        FilterCase{"AfterEqual", filtersOf(day2, {}), {"/f/2.png", "photos://P3"}},
        FilterCase{"BeforeEqual", filtersOf({}, day2), {"photos://P1", "/f/2.png"}},
        FilterCase{"BothEqual", filtersOf(day2, day2), {"/f/2.png"}},
        FilterCase{"JustAfter", filtersOf(day2.addMSecs(1), {}), {"photos://P3"}},
        FilterCase{"Backwards", filtersOf(day3, day1), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenshotServiceSearchTest, TheAssetDatesTableDatesScreenshotsForTheBounds) {
    const auto undated = fileShot(QStringLiteral("/f/undated.png"));
    rig.library->assets = {undated};
    // The asset has no date of its own. The table places it at day2, inside a window that is that
    // single instant, so it is kept.
    rig.tableDates({{undated.id(), day2}});
    EXPECT_EQ(blockingWait(rig.service->filteredCandidates(rig.library->assets, filtersOf(day2, day2))).size(), 1);
}

TEST_F(ScreenshotServiceSearchTest, AnUndatedScreenshotNoLongerFailsADateBoundedSearch) {
    const auto dated = photoShot(QStringLiteral("D"), day2);
    const auto undated = fileShot(QStringLiteral("/f/undated.png"));
    rig.library->assets = {undated, dated};
    // Both assets are offered as hits, in the reverse of library order. The bounded search must
    // drop the undated one; the unbounded search returns both, and with equal scores of 1.0 they
    // stay in the order of this list.
    rig.library->lexicalHits = {library::SearchResult{dated, {}, {}, {}, 1.0, 5},
                                library::SearchResult{undated, {}, {}, {}, 1.0, 5}};
    EXPECT_EQ(ids(search(QStringLiteral("x"), 10, QStringLiteral("ocr"), filtersOf(day1, day3))),
              QStringList{dated.id()});
    EXPECT_EQ(ids(search(QStringLiteral("x"), 10, QStringLiteral("ocr"))), (QStringList{dated.id(), undated.id()}));
}

TEST_F(ScreenshotServiceSearchTest, FiltersThatLeaveNothingSkipTheSearch) {
    // Starts the log capture before the search whose message is checked at the end.
    logs();
    rig.library->assets = {photoShot(QStringLiteral("A"))};
    // The fake has a visual hit ready, so an empty result can't be put down to a lack of hits.
    rig.library->visualHits = rig.library->assets;
    EXPECT_TRUE(search(QStringLiteral("cat"), 10, QStringLiteral("hybrid"), filtersOf({}, {}, QStringLiteral("folder")))
                    .isEmpty());
    // No recorded limit means the visual list was never asked: the service stopped once the folder
    // filter had removed the only photo.
    EXPECT_TRUE(rig.library->visualLimits.isEmpty());
    // The message says the library is empty although it holds a photo. The same words cover the
    // case where the filters leave no candidate.
    EXPECT_TRUE(logs().messages().contains(QStringLiteral("Screenshot search skipped: library is empty")));
}

} // namespace
} // namespace glimmerdeck::assistant
