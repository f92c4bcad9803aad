/*
 * Feeds hand-made evidence about assets into a fusion and checks the order, tier and score that
 * come out. A small builder turns optional pieces of evidence into the fusion's per-asset maps, so
 * a table row can name just what it needs. Ranking yields an optional list: no value means it was
 * cancelled, an empty list means nothing qualified. The remaining tests cover how raw service hits
 * become ranks and how a query classification becomes the two weights that scale the scores.
 */
#include "search/SearchQueryClassificationSnapshot.h"
#include "search/SearchResultFusion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace glimmerdeck;
using namespace glimmerdeck::search;

namespace {

const QString asset = QStringLiteral("/shots/a.png");

// Rows fill this by position, so the field order matters. An empty field puts no entry in the
// fusion's map, which differs from a stored noMatch or false; the table checks both of those
// separately.
struct Evidence {
    std::optional<TextMatchType> lexical{};
    std::optional<int> semanticRank{};
    std::optional<int> visualRank{};
    std::optional<bool> description{};
};

SearchResultFusion fusionOf(const Evidence& evidence, double textualWeight, double visualWeight) {
    SearchResultFusion fusion;
    fusion.textualWeight = textualWeight;
    fusion.visualWeight = visualWeight;
    if (evidence.lexical) fusion.lexical.insert(asset, *evidence.lexical);
    if (evidence.semanticRank) fusion.semanticRanks.insert(asset, *evidence.semanticRank);
    if (evidence.visualRank) fusion.visualRanks.insert(asset, *evidence.visualRank);
    if (evidence.description) fusion.descriptions.insert(asset, *evidence.description);
    return fusion;
}

TEST(SearchResultFusionTest, TiersAndScoresOfEachKindOfEvidence) {
    struct Case {
        const char* name;
        Evidence evidence;
        double textualWeight;
        double visualWeight;
        // An empty value expects a ranking that succeeds with no candidates, not a cancelled one.
        std::optional<std::pair<int, double>> expected; // tier, score
    };
    // Rank decay is exp(-0.2 * rank), so rank 2 gives exp(-0.4) and rank 0 leaves the weight
    // whole. The expected text scores are the larger of a floor and a weighted value: exact at
    // 0.85 gives 2 * 0.85 = 1.7, but at 0.7 it would give 1.4 and the floor of 1.5 holds.
    const double rank2 = std::exp(-0.4);
    const Case cases[] = {
        {"exact, floor", {TextMatchType::exact}, 0.7, 0.3, std::pair(6, 1.5)},
        {"exact, weighted", {TextMatchType::exact}, 0.85, 0.15, std::pair(6, 1.7)},
        {"partial, floor", {TextMatchType::partial}, 0.7, 0.3, std::pair(5, 1.1)},
        {"partial, weighted", {TextMatchType::partial}, 0.85, 0.15, std::pair(5, 1.275)},
        {"prefix", {TextMatchType::prefix}, 0.85, 0.15, std::pair(3, 0.4675)},
        {"fuzzy", {TextMatchType::fuzzy}, 0.7, 0.3, std::pair(3, 0.4)},
        {"no match", {TextMatchType::noMatch}, 0.7, 0.3, std::nullopt},
        {"semantic rank 0", {std::nullopt, 0}, 0.7, 0.3, std::pair(3, 0.42)},
        {"semantic rank 2", {std::nullopt, 2}, 0.7, 0.3, std::pair(3, 0.42 * rank2)},
        {"partial and semantic", {TextMatchType::partial, 0}, 0.7, 0.3, std::pair(5, 1.52)},
        {"fuzzy and semantic", {TextMatchType::fuzzy, 0}, 0.7, 0.3, std::pair(3, 0.82)},
        {"description", {std::nullopt, std::nullopt, std::nullopt, true}, 0.7, 0.3, std::pair(2, 0.35)},
        {"description false", {std::nullopt, std::nullopt, std::nullopt, false}, 0.7, 0.3, std::nullopt},
        {"visual rank 0", {std::nullopt, std::nullopt, 0}, 0.7, 0.3, std::pair(3, 0.3)},
        {"visual rank 2", {std::nullopt, std::nullopt, 2}, 0.55, 0.45, std::pair(3, 0.45 * rank2)},
        {"visual lifts a description", {std::nullopt, std::nullopt, 0, true}, 0.7, 0.3, std::pair(3, 0.65)},
        {"exact keeps its tier", {TextMatchType::exact, 1, 0, true}, 0.7, 0.3,
         std::pair(6, 1.5 + 0.42 * std::exp(-0.2) + 0.3 + 0.35)},
    };
    for (const Case& c : cases) {
        const auto ranked = fusionOf(c.evidence, c.textualWeight, c.visualWeight).rank({asset}, {});
        ASSERT_TRUE(ranked) << c.name;
        if (!c.expected) {
            EXPECT_TRUE(ranked->isEmpty()) << c.name;
            continue;
        }
        // Fatal, because first() below needs an element.
        ASSERT_EQ(ranked->size(), 1) << c.name;
        EXPECT_EQ(ranked->first().tier, c.expected->first) << c.name;
        EXPECT_NEAR(ranked->first().score, c.expected->second, 1e-12) << c.name;
    }
}

// The floor is a constant that must come through untouched, hence plain equality. The weighted
// score is a product, so it gets the few units of rounding that EXPECT_DOUBLE_EQ allows.
TEST(SearchResultFusionTest, ExactFloorAndWeightAreExact) {
    EXPECT_EQ(fusionOf({TextMatchType::exact}, 0.7, 0.3).rank({asset}, {})->first().score, 1.5);
    EXPECT_DOUBLE_EQ(fusionOf({TextMatchType::exact}, 0.85, 0.15).rank({asset}, {})->first().score, 1.7);
}

TEST(SearchResultFusionTest, RanksByTierThenScoreThenDisplayOrder) {
    SearchResultFusion fusion;
    fusion.lexical = {{"partial", TextMatchType::partial}, {"prefix-rich", TextMatchType::prefix},
                      {"tie-1", TextMatchType::prefix}, {"tie-2", TextMatchType::prefix}};
    // prefix 0.45 + semantic 0.42 + visual 0.3 + description 0.35 = 1.52 > partial's 1.1, but a lower tier.
    fusion.semanticRanks = {{"prefix-rich", 0}};
    fusion.visualRanks = {{"prefix-rich", 0}};
    fusion.descriptions = {{"prefix-rich", true}, {"described", true}};
    // "nothing" has no evidence and drops out, yet it still takes up a display position: tie-1
    // keeps index 3 although two of the three ids before it are ranked elsewhere or not at all.
    // The tied prefixes follow this list, so tie-2 precedes tie-1.
    const auto ranked = fusion.rank({"tie-2", "described", "nothing", "tie-1", "prefix-rich", "partial"}, {});
    ASSERT_TRUE(ranked);
    QStringList ids;
    for (const auto& candidate : *ranked) ids.append(candidate.id);
    EXPECT_EQ(ids, (QStringList{"partial", "prefix-rich", "tie-2", "tie-1", "described"}));
    EXPECT_EQ(ranked->at(2).displayIndex, 0);
    EXPECT_EQ(ranked->at(3).displayIndex, 3);
}

TEST(SearchResultFusionTest, RanksGoToVisibleRegisteredHitsUpToTheLimit) {
    const QSet<QString> visible{"a", "b", "c", "d", "unregistered"};
    const QStringList hits{"unregistered", "invisible", "a", "a", "b", "c", "d"};
    // Ranks count the hits that were kept, not raw positions: "a" stands third among the hits but
    // gets rank 0. Its repeat uses up no rank, otherwise "b" would miss the limit of 2.
    EXPECT_EQ(SearchResultFusion::ranks(hits, visible, {"a", "b", "c", "d"}, 2), (QHash<QString, int>{{"a", 0}, {"b", 1}}));
    // An empty registered set switches that filter off, so "unregistered" now takes rank 0, while
    // "invisible" still falls to the visibility check.
    EXPECT_EQ(SearchResultFusion::ranks(hits, visible, {}, 3),
              (QHash<QString, int>{{"unregistered", 0}, {"a", 1}, {"b", 2}}));
    EXPECT_TRUE(SearchResultFusion::ranks(hits, visible, {"a"}, 0).isEmpty());
}

TEST(SearchResultFusionTest, ACancelledRankingGivesNothing) {
    CancellationSource source;
    source.cancel();
    EXPECT_FALSE(fusionOf({TextMatchType::exact}, 0.7, 0.3).rank({asset}, source.token()));
}

// The expected values fit a visual weight clamped to 0.15..0.6, then mixed with 0.3 by a
// confidence clamped to 0..1. For 0.9 and 0.5: 0.9 becomes 0.6, and 0.5 * 0.3 + 0.5 * 0.6 = 0.45.
// A NaN weight ends at the lower bound and a NaN confidence counts as 0.
TEST(SearchResultFusionTest, ClassificationBlend) {
    struct Case {
        float visualWeight;
        float confidence;
        double expectedVisual;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.9f, 0.5f, 0.45}, {1.0f, 1.0f, 0.6},  {0.0f, 1.0f, 0.15}, {0.8f, 0.0f, 0.3},  {2.0f, 3.0f, 0.6},
        {-1.0f, 1.0f, 0.15}, {0.3f, 1.0f, 0.3}, {0.5f, -2.0f, 0.3}, {nan, 1.0f, 0.15}, {0.9f, nan, 0.3},
    };
    for (const Case& c : cases) {
        const auto snapshot = makeQueryClassificationSnapshot(QStringLiteral("cat"), c.visualWeight, c.confidence);
        EXPECT_EQ(snapshot.query, QStringLiteral("cat"));
        // The inputs are floats, so 0.9f is not quite 0.9 and the tolerance is wider than in the
        // score table.
        EXPECT_NEAR(snapshot.visualWeight, c.expectedVisual, 1e-6) << c.visualWeight << ' ' << c.confidence;
        EXPECT_NEAR(snapshot.textualWeight, 1.0 - c.expectedVisual, 1e-6) << c.visualWeight << ' ' << c.confidence;
    }
}

} // namespace
