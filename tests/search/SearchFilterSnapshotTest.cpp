/*
 * Checks how a SearchFilterSnapshot turns a list of assets into the ordered ids to show. A
 * snapshot holds the query, the results of four stages (text, description, semantic, visual) and,
 * for each stage, the query those results belong to; a stage tagged with another query is ignored.
 * filterAndRank() takes one of several paths: blank query, date query, fused ranking, or the
 * unranked list while results are missing or after cancellation. Its outcome also reports hidden
 * matches, folded duplicates and whether results are awaited. The tests call it directly, without
 * an engine or event loop.
 */
#include "core/VirtualClock.h"
#include "search/SearchFilterSnapshot.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::search;
using Outcome = SearchFilterSnapshot::FilterOutcome;

namespace glimmerdeck::search {
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// the printed type. A failed comparison then reads like {a,c | hidden 1 | collapsed 0 | awaiting
// 0}.
void PrintTo(const SearchFilterSnapshot::FilterOutcome& o, std::ostream* out) {
    *out << '{' << o.orderedAssetIDs.join(QLatin1Char(',')).toStdString() << " | hidden " << o.hiddenMatchCount
         << " | collapsed " << o.collapsedDuplicateCount << " | awaiting " << o.isAwaitingResults << '}';
}
} // namespace glimmerdeck::search

namespace {

// Keeps the order of ids, which is the display order the filter starts from. An id without an
// entry in signatures gets no signature at all.
QList<SearchFilterAssetInput> inputs(const QStringList& ids, const QHash<QString, QString>& signatures = {}) {
    QList<SearchFilterAssetInput> list;
    for (const QString& id : ids) {
        SearchFilterAssetInput input{id, std::nullopt};
        if (signatures.contains(id)) input.duplicateSignature = signatures.value(id);
        list.append(input);
    }
    return list;
}

// A snapshot whose four stage tags all belong to the query, with no results yet.
SearchFilterSnapshot current(const QString& query) {
    // A stage with a matching tag and no results counts as finished with nothing found, not as
    // missing. Tests make a stage stale by changing its tag afterwards.
    SearchFilterSnapshot snapshot;
    snapshot.searchText = query;
    snapshot.textSearchResultsQuery = query;
    snapshot.descriptionResultsQuery = query;
    snapshot.semanticResultsQuery = query;
    snapshot.visualResultsQuery = query;
    return snapshot;
}

class SearchFilterSnapshotTest : public ::testing::Test {
protected:
    // Locale, time zone and clock are fixed, so date queries resolve the same on every machine.
    // 16:00 UTC is noon in New York on that day, well away from a change of date.
    const platform::CalendarLocale calendar{QStringLiteral("en_US"), QStringLiteral("America/New_York")};
    const platform::DateDetector detector{
        std::make_shared<VirtualClock>(QDateTime(QDate(2024, 6, 15), QTime(16, 0), QTimeZone::utc()))};

    // The default token belongs to no source, so the pass runs to its end unless a test hands in a
    // cancelled one.
    Outcome filter(const SearchFilterSnapshot& snapshot, const QList<SearchFilterAssetInput>& list,
                   const CancellationToken& token = {}) const {
        return snapshot.filterAndRank(list, token, calendar, detector);
    }
};

TEST_F(SearchFilterSnapshotTest, VisibleAssetsLeaveHiddenOnesOutUnlessShown) {
    SearchFilterSnapshot snapshot;
    const auto list = inputs({"a", "b", "c"});
    EXPECT_EQ(snapshot.visibleAssetIDs(list), (SearchFilterSnapshot::VisibleAssetIDs{{"a", "b", "c"}, 0}));
    // "elsewhere" is not in the list, so the hidden count is 1 and not 2. Showing hidden assets
    // brings b back but leaves the count at 1.
    snapshot.hiddenAssetIds = {"b", "elsewhere"};
    EXPECT_EQ(snapshot.visibleAssetIDs(list), (SearchFilterSnapshot::VisibleAssetIDs{{"a", "c"}, 1}));
    snapshot.showHiddenResults = true;
    EXPECT_EQ(snapshot.visibleAssetIDs(list), (SearchFilterSnapshot::VisibleAssetIDs{{"a", "b", "c"}, 1}));
}

TEST_F(SearchFilterSnapshotTest, ABlankQueryShowsEveryVisibleAssetUnfolded) {
    SearchFilterSnapshot snapshot = current(QStringLiteral(" \n\t"));
    snapshot.hiddenAssetIds = {"b"};
    snapshot.textSearchResults = {{"c", TextMatchType::exact}};
    const auto list = inputs({"a", "b", "c"}, {{"a", "sig"}, {"c", "sig"}});
    // The shared signature folds nothing here, and the exact text hit on c does not move it ahead
    // of a.
    EXPECT_EQ(filter(snapshot, list), (Outcome{{"a", "c"}, 1, 0, false}));
}

TEST_F(SearchFilterSnapshotTest, HiddenMatchesCountCurrentEvidenceOfEveryStage) {
    SearchFilterSnapshot snapshot = current(QStringLiteral("cats"));
    snapshot.hiddenAssetIds = {"lexical", "no-match", "semantic-8th", "description-false", "visual", "nothing"};
    snapshot.textSearchResults = {{"lexical", TextMatchType::fuzzy}, {"no-match", TextMatchType::noMatch}};
    snapshot.semanticResultIDs = {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "semantic-8th"};
    snapshot.descriptionSearchResults = {{"description-false", false}};
    snapshot.visualResultIDs = {"visual"};
    const auto list = inputs({"lexical", "no-match", "semantic-8th", "description-false", "visual", "nothing", "s1"});

    // 99 is the visible count handed in, a number that counting this list of seven could not
    // produce. s1 has semantic evidence but is not hidden, so it does not add to the 4.
    EXPECT_EQ(snapshot.hiddenMatchCount(list, 99, std::nullopt), 4);
    snapshot.visualResultsQuery = QStringLiteral("cat"); // a stale stage counts as empty
    EXPECT_EQ(snapshot.hiddenMatchCount(list, 99, std::nullopt), 3);

    CancellationSource cancelled;
    cancelled.cancel();
    // A cancelled count gives 0, not the part counted so far.
    EXPECT_EQ(snapshot.hiddenMatchCount(list, 99, std::nullopt, cancelled.token()), 0);

    const SearchDateQueryResolver::Resolution dateQuery{QStringLiteral("3/5"), QStringLiteral("march 5"), false};
    snapshot.dateCache = {{"nothing", {"3/5", "2024-03-05"}}, {"lexical", {"3/6", "2024-03-06"}}};
    // With a date query the day decides: "nothing" matches 3/5 despite having no stage evidence,
    // while "lexical" has a text hit but belongs to 3/6.
    EXPECT_EQ(snapshot.hiddenMatchCount(list, 99, dateQuery), 1);

    snapshot.showHiddenResults = true;
    // While hidden results are shown, the passed count is returned as it is.
    EXPECT_EQ(snapshot.hiddenMatchCount(list, 99, std::nullopt), 99);
    snapshot.showHiddenResults = false;
    snapshot.hiddenAssetIds.clear();
    EXPECT_EQ(snapshot.hiddenMatchCount(list, 99, std::nullopt), 0);
}

TEST_F(SearchFilterSnapshotTest, FusesCurrentStagesAndIgnoresStaleOnes) {
    SearchFilterSnapshot snapshot = current(QStringLiteral("cats"));
    snapshot.hiddenAssetIds = {"hidden"};
    snapshot.textSearchResults = {{"partial", TextMatchType::partial}, {"exact", TextMatchType::exact},
                                  {"hidden", TextMatchType::exact}, {"none", TextMatchType::noMatch}};
    snapshot.descriptionSearchResults = {{"described", true}, {"undescribed", false}};
    snapshot.visualResultIDs = {"seen", "hidden"};
    snapshot.semanticResultIDs = {"meant"};
    snapshot.semanticResultsQuery = QStringLiteral("cat"); // for another query: ignored
    // The expected ids stand here in reverse order, so passing needs real ranking and not just
    // filtering. "hidden" has both text and visual evidence but is counted once.
    const auto list = inputs({"none", "described", "meant", "seen", "partial", "undescribed", "hidden", "exact"});
    EXPECT_EQ(filter(snapshot, list), (Outcome{{"exact", "partial", "seen", "described"}, 1, 0, false}));
}

TEST_F(SearchFilterSnapshotTest, WeightsComeFromTheClassificationOfThisQueryOnly) {
    SearchFilterSnapshot snapshot = current(QStringLiteral("red car"));
    snapshot.semanticResultIDs = {"meant"};  // 0.6 × tw
    snapshot.visualResultIDs = {"seen"};     // vw
    const auto list = inputs({"meant", "seen"});
    // The second field weighs visual hits and the third text hits: 0.6 × 0.4 = 0.24 for "meant"
    // against 0.6 for "seen". Both are first in their stage, so the weights alone decide.
    snapshot.queryClassification = {QStringLiteral("red car"), 0.6, 0.4}; // 0.24 against 0.6
    EXPECT_EQ(filter(snapshot, list).orderedAssetIDs, (QStringList{"seen", "meant"}));
    // A classification made for another query is not used. The defaults are 0.7 for text and 0.3
    // for visual, so 0.6 × 0.7 = 0.42 puts "meant" first.
    snapshot.queryClassification.query = QStringLiteral("red ca"); // defaults: 0.42 against 0.3
    EXPECT_EQ(filter(snapshot, list).orderedAssetIDs, (QStringList{"meant", "seen"}));
}

TEST_F(SearchFilterSnapshotTest, OnlyTheFirstSixSemanticAndEightVisualHitsCount) {
    SearchFilterSnapshot snapshot = current(QStringLiteral("sunset"));
    const QStringList ids{"v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "s1", "s2", "s3", "s4", "s5", "s6", "s7"};
    snapshot.visualResultIDs = ids.mid(0, 9);
    snapshot.semanticResultIDs = ids.mid(9);
    const Outcome outcome = filter(snapshot, inputs(ids));
    // 8 visual and 6 semantic hits make 14 of the 16 assets. v9 and s7 have no other evidence, so
    // they are left out rather than ranked last.
    EXPECT_EQ(outcome.orderedAssetIDs.size(), 14);
    EXPECT_FALSE(outcome.orderedAssetIDs.contains("v9"));
    EXPECT_FALSE(outcome.orderedAssetIDs.contains("s7"));

    // Outside a non-empty registry a hit takes no rank and shows nowhere.
    snapshot.visualResultIDs.clear();
    snapshot.semanticResultIDs = {"unregistered", "s1"};
    // An empty registry, as in the first half of the test, restricts nothing.
    snapshot.assetRegistryIDs = {"s1", "s2"};
    EXPECT_EQ(filter(snapshot, inputs(ids)).orderedAssetIDs, (QStringList{"s1"}));
}

TEST_F(SearchFilterSnapshotTest, WaitsForMissingStagesOfALongEnoughQuery) {
    const auto list = inputs({"a", "b"});
    SearchFilterSnapshot snapshot = current(QStringLiteral("cat"));
    snapshot.semanticResultsQuery = QStringLiteral("ca");
    // The semantic stage still belongs to "ca" and no other stage has evidence, so the visible
    // list stays up unranked and flagged as awaiting instead of flashing empty.
    EXPECT_EQ(filter(snapshot, list), (Outcome{{"a", "b"}, 0, 0, true}));

    snapshot = current(QStringLiteral("ca"));
    snapshot.semanticResultsQuery = QStringLiteral("c");
    EXPECT_EQ(filter(snapshot, list), (Outcome{{}, 0, 0, false})); // two characters: nothing more will come
    snapshot.textSearchResultsQuery = QStringLiteral("c");
    // The text stage is waited for even at two characters, unlike the semantic one.
    EXPECT_EQ(filter(snapshot, list), (Outcome{{"a", "b"}, 0, 0, true}));

    // Any evidence at all is ranked at once.
    snapshot = current(QStringLiteral("cat"));
    snapshot.semanticResultsQuery = QStringLiteral("ca");
    snapshot.textSearchResults = {{"b", TextMatchType::prefix}};
    EXPECT_EQ(filter(snapshot, list), (Outcome{{"b"}, 0, 0, false}));
}

TEST_F(SearchFilterSnapshotTest, FoldsDuplicatesIntoTheBestRankedUnlessShown) {
    SearchFilterSnapshot snapshot = current(QStringLiteral("invoice"));
    snapshot.textSearchResults = {{"a", TextMatchType::partial}, {"b", TextMatchType::exact},
                                  {"c", TextMatchType::prefix}, {"single", TextMatchType::fuzzy}};
    const auto list = inputs({"a", "b", "c", "single"}, {{"a", "sig"}, {"b", "sig"}, {"c", "sig"}, {"single", ""}});
    // b represents the group because it ranks best, not because of its place in the list; a and c
    // fold into it, giving 2.
    EXPECT_EQ(filter(snapshot, list), (Outcome{{"b", "single"}, 0, 2, false}));
    snapshot.showDuplicateResults = true;
    // The count of 2 stays when duplicates are shown, so it tells how many could be folded, not
    // how many were left out.
    EXPECT_EQ(filter(snapshot, list), (Outcome{{"b", "a", "c", "single"}, 0, 2, false}));
}

TEST_F(SearchFilterSnapshotTest, ADateQueryListsTheVisibleAssetsOfThatDayInDisplayOrder) {
    SearchFilterSnapshot snapshot = current(QStringLiteral("march 5"));
    snapshot.hiddenAssetIds = {"hidden"};
    snapshot.dateCache = {{"c", {"march 5, 2024", "3/5", "2024-03-05"}}, {"a", {"march 5, 2023", "3/5", "2023-03-05"}},
                          {"hidden", {"3/5", "2024-03-05"}}, {"b", {"march 6, 2024", "3/6", "2024-03-06"}}};
    snapshot.textSearchResults = {{"b", TextMatchType::exact}};
    snapshot.semanticResultIDs = {"b", "d"};
    const auto list = inputs({"a", "b", "hidden", "c", "d"}, {{"a", "sig"}, {"c", "sig"}});
    // The query names no year, so a from 2023 and c from 2024 both match through 3/5. They keep
    // list order, and c folds into a. b has an exact text hit and a semantic hit, but neither
    // counts for a date.
    EXPECT_EQ(filter(snapshot, list), (Outcome{{"a"}, 1, 1, false}));
    snapshot.showDuplicateResults = true;
    EXPECT_EQ(filter(snapshot, list), (Outcome{{"a", "c"}, 1, 1, false}));
}

// An eight-digit number reads as a date, yet it is more often an order or invoice number: the day's
// screenshots come first, then those whose text holds the number, duplicates folded across both.
TEST_F(SearchFilterSnapshotTest, ADigitsOnlyDateQueryAlsoListsTheLexicalMatches) {
    SearchFilterSnapshot snapshot = current(QStringLiteral("20240315"));
    snapshot.hiddenAssetIds = {"hidden-order"};
    const QStringList fifteenth{"march 15, 2024", "3/15", "2024-03-15", "20240315"};
    snapshot.dateCache = {{"day-1", fifteenth}, {"day-2", fifteenth}, {"other-day", {"3/16", "2024-03-16", "20240316"}},
                          {"order-partial", {"3/1", "2024-03-01"}}};
    snapshot.textSearchResults = {{"order-partial", TextMatchType::partial}, {"order-exact", TextMatchType::exact},
                                  {"day-2", TextMatchType::exact}, {"no-match", TextMatchType::noMatch},
                                  {"hidden-order", TextMatchType::exact}};
    snapshot.semanticResultIDs = {"other-day"}; // only lexical evidence joins the day
    // order-partial comes before order-exact here, while the result has them the other way round:
    // the day keeps display order, the lexical part is ranked.
    const auto list = inputs({"order-partial", "day-1", "order-exact", "other-day", "day-2", "no-match", "hidden-order"},
                             {{"order-exact", "sig"}, {"day-1", "sig"}});

    // order-exact folds into day-1 across the two parts, hence 1 collapsed. day-2 matches by day
    // and by text but is listed once, and hidden-order is hidden yet still counted as a match.
    EXPECT_EQ(filter(snapshot, list), (Outcome{{"day-1", "day-2", "order-partial"}, 1, 1, false}));
    snapshot.showDuplicateResults = true;
    EXPECT_EQ(filter(snapshot, list), (Outcome{{"day-1", "day-2", "order-exact", "order-partial"}, 1, 1, false}));

    // Lexical results of another query do not join.
    snapshot.textSearchResultsQuery = QStringLiteral("2024031");
    // Without current text evidence both counts fall to 0: hidden-order no longer matches, and
    // order-exact is no longer there to be folded.
    EXPECT_EQ(filter(snapshot, list), (Outcome{{"day-1", "day-2"}, 0, 0, false}));

    // The same day written with separators is a date and nothing else.
    snapshot = current(QStringLiteral("2024-03-15"));
    snapshot.dateCache = {{"day-1", fifteenth}};
    snapshot.textSearchResults = {{"order-exact", TextMatchType::exact}};
    EXPECT_EQ(filter(snapshot, list), (Outcome{{"day-1"}, 0, 0, false}));
}

TEST_F(SearchFilterSnapshotTest, ACancelledPassGivesTheUnrankedVisibleList) {
    SearchFilterSnapshot snapshot = current(QStringLiteral("cats"));
    snapshot.hiddenAssetIds = {"hidden"};
    snapshot.textSearchResults = {{"b", TextMatchType::exact}, {"hidden", TextMatchType::exact}};
    CancellationSource source;
    source.cancel();
    const auto list = inputs({"a", "hidden", "b"});
    // Both visible assets come back in list order, though b alone has a match. The 1 counts hidden
    // assets in the list, and awaiting stays false.
    EXPECT_EQ(filter(snapshot, list, source.token()), (Outcome{{"a", "b"}, 1, 0, false}));
    snapshot.searchText = QStringLiteral("20240315");
    // The tag has to move with the query, or the text hits would be stale and the digits-only path
    // would have no lexical matches for the cancellation to cut off.
    snapshot.textSearchResultsQuery = snapshot.searchText;
    EXPECT_EQ(filter(snapshot, list, source.token()), (Outcome{{"a", "b"}, 1, 0, false}));
}

} // namespace
