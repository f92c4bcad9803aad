/*
 * Pins down plain value types of the search: the numbers and order of the match types, the
 * defaults of a new execution snapshot, and what counts as equal between two filter snapshots.
 */
#include "search/SearchExecutionSnapshot.h"
#include "search/SearchFilterSnapshot.h"
#include "search/TextMatchType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace glimmerdeck::search;

TEST(SearchValueTypesTest, MatchTypeRawValuesAndStrengthOrder) {
    struct Case { int raw; std::optional<TextMatchType> expected; };
    const Case cases[] = {
        {-1, std::nullopt}, {0, TextMatchType::noMatch}, {1, TextMatchType::fuzzy}, {2, TextMatchType::prefix},
        {3, TextMatchType::partial}, {4, TextMatchType::exact}, {5, std::nullopt},
    };
    // The raw values run from 0 to 4; a number just outside, -1 or 5, gives nullopt rather than a
    // nearby type.
    for (const auto& c : cases) EXPECT_EQ(textMatchTypeFromRawValue(c.raw), c.expected) << c.raw;

    std::vector<TextMatchType> types{TextMatchType::exact, TextMatchType::fuzzy, TextMatchType::noMatch,
                                     TextMatchType::partial, TextMatchType::prefix};
    // The order of the types carries meaning, and a partial match ranks above a prefix match.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<TextMatchType>{TextMatchType::noMatch, TextMatchType::fuzzy, TextMatchType::prefix,
                                                 TextMatchType::partial, TextMatchType::exact}));
    EXPECT_FALSE(isMatch(TextMatchType::noMatch));
    EXPECT_TRUE(isMatch(TextMatchType::fuzzy));
}

TEST(SearchValueTypesTest, NewExecutionSnapshotReplacesEverything) {
    const SearchExecutionSnapshot snapshot;
    EXPECT_TRUE(snapshot.shouldReplaceSemanticResults);
    EXPECT_TRUE(snapshot.shouldReplaceVisualResults);
    EXPECT_TRUE(snapshot.shouldReplaceQueryClassification);
    EXPECT_EQ(snapshot.publicationStage, SearchExecutionSnapshot::PublicationStage::fast);
    EXPECT_EQ(snapshot.queryClassification, (SearchQueryClassificationSnapshot{QString(), 0.3, 0.7}));
}

TEST(SearchValueTypesTest, FilterSnapshotEqualityFollowsOrderOnlyForIdLists) {
    SearchFilterSnapshot a;
    a.searchText = QStringLiteral("cat");
    a.visualResultIDs = {QStringLiteral("/a.png"), QStringLiteral("/b.png")};
    a.hiddenAssetIds = {QStringLiteral("/x.png"), QStringLiteral("/y.png")};
    // Starts as a copy of a. Swapping the hidden ids leaves the two equal, so the later difference
    // comes from the result ids alone.
    SearchFilterSnapshot b = a;
    b.hiddenAssetIds = {QStringLiteral("/y.png"), QStringLiteral("/x.png")};
    EXPECT_EQ(a, b);
    b.visualResultIDs = {QStringLiteral("/b.png"), QStringLiteral("/a.png")};
    EXPECT_NE(a, b);

    // Copied from a and not from b, which already differs, so that the trailing space is the only
    // difference.
    SearchFilterSnapshot c = a;
    c.queryClassification.query = QStringLiteral("cat ");
    EXPECT_NE(a, c); // tags compare exactly, a trailing space included
}
