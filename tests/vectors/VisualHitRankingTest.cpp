/*
 * Pins down how tile hits from a vector search become a ranked list of screenshots. The first
 * tests cover how many hits to request, how many vectors fit in one call, and the small distance
 * penalty for screenshots with many tiles. The later ones pass record ids and distances to rank()
 * and check folding by asset, calibration, ties and the cut to the asked count. Expected floats
 * are compared exactly, so the helper term() has to round just as the code under test does.
 */
#include "vectors/EmbeddingRecordIds.h"
#include "vectors/VisualHitRanking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

using namespace glimmerdeck;

namespace {

QString tile(const char* asset, const char* suffix) {
    return QString::fromLatin1(asset) + EmbeddingRecordIds::recordSeparator + QString::fromLatin1(suffix);
}

// The calibration term written out, independent of the code under test.
float term(int tiles) { return 0.005f * static_cast<float>(std::log(static_cast<double>(tiles))); }

// One expected result row. An empty optional is itself checked: it requires that rank() reports no
// value there.
struct Expected {
    QString id;
    std::optional<float> distance;
    std::optional<float> rankingDistance;
    std::optional<QString> suffix;
    std::optional<int> variantCount;
};

void expectRanking(const std::vector<ChromaEmbeddingMatch>& actual, const std::vector<Expected>& expected,
                   const char* name) {
    // A failed ASSERT leaves only this helper, so the loop in the calling test goes on to its next
    // case. It also keeps the indexing below within actual.
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].id, expected[i].id) << name << " #" << i;
        EXPECT_EQ(actual[i].distance, expected[i].distance) << name << " #" << i;
        EXPECT_EQ(actual[i].rankingDistance, expected[i].rankingDistance) << name << " #" << i;
        EXPECT_EQ(actual[i].matchedVariantSuffix, expected[i].suffix) << name << " #" << i;
        EXPECT_EQ(actual[i].variantCount, expected[i].variantCount) << name << " #" << i;
    }
}

TEST(VisualHitRanking, HitsPerVectorSaturateAndCallsStayWithinTheBudget) {
    struct HitsCase {
        std::int64_t assets;
        bool calibration;
        std::uint32_t hits;
    };
    // The rows show 12 hits per asset, or 24 with calibration: 10 assets give 120 or 240.
    // 357913941 × 12 = 4294967292 still fits in 32 bits; one asset more would give 4294967304, so
    // the result stays at 4294967295. The int64 maximum checks that the multiplication itself does
    // not overflow, and zero or negative counts give 0.
    const HitsCase hitsCases[] = {{10, false, 120},
                                  {10, true, 240},
                                  {357913941, false, 4294967292u},
                                  {357913942, false, 4294967295u},
                                  {178956971, true, 4294967295u},
                                  {std::numeric_limits<std::int64_t>::max(), true, 4294967295u},
                                  {0, false, 0},
                                  {-3, true, 0}};
    for (const auto& c : hitsCases)
        EXPECT_EQ(VisualHitRanking::hitsPerVector(c.assets, c.calibration), c.hits) << c.assets;

    struct CallCase {
        std::uint32_t hits;
        std::size_t vectors;
        std::size_t perCall;
    };
    // The rows fit a budget of 4096 hits per call: 34 × 120 = 4080 fits, 35 × 120 = 4200 does not.
    // The answer is capped by the number of vectors (12 hits, 3 vectors give 3) and never drops
    // below 1, even when one vector exceeds the budget or the hit count is 0.
    const CallCase callCases[] = {{120, 300, 34}, {4800, 300, 1}, {12, 3, 3},  {4096, 5, 1},
                                  {4097, 5, 1},   {2048, 5, 2},   {0, 5, 1},   {2048, 1, 1}};
    for (const auto& c : callCases)
        EXPECT_EQ(VisualHitRanking::vectorsPerCall(c.hits, c.vectors), c.perCall) << c.hits << " × " << c.vectors;
}

TEST(VisualHitRanking, TileCountTermStartsAtTwoTiles) {
    const std::pair<std::optional<int>, float> cases[] = {
        {std::nullopt, 0.0f}, {0, 0.0f}, {1, 0.0f}, {2, term(2)}, {12, term(12)}};
    for (const auto& [tiles, expected] : cases)
        EXPECT_EQ(VisualHitRanking::tileCountTerm(tiles), expected) << tiles.value_or(-1);
    // A check against a plain number, apart from term(): 0.005 × ln 12 is about 0.01242.
    EXPECT_NEAR(VisualHitRanking::tileCountTerm(12), 0.0124, 1e-4);
}

TEST(VisualHitRanking, FoldsTileHitsIntoRankedScreenshots) {
    std::vector<QString> tenAndBare;
    std::vector<Expected> tenAndBareRanked;
    for (int i = 0; i < 10; ++i) {
        const QString asset = QStringLiteral("asset%1").arg(i);
        tenAndBare.push_back(asset + EmbeddingRecordIds::recordSeparator + QStringLiteral("t0"));
        tenAndBareRanked.push_back({asset, 0.5f, 0.5f, QStringLiteral("t0"), std::nullopt});
    }
    // This id has no separator and so no suffix. It is the eleventh id against ten distances,
    // which makes it the hit without a distance.
    tenAndBare.push_back(QStringLiteral("bare"));
    tenAndBareRanked.push_back({QStringLiteral("bare"), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    const std::vector<float> tenDistances(10, 0.5f);
    const QHash<QString, int> twelveAndOne{{QStringLiteral("a"), 12}, {QStringLiteral("b"), 1}};

    struct Case {
        const char* name;
        std::vector<QString> ids;
        std::vector<float> distances;
        std::int64_t assetCount;
        bool calibration;
        QHash<QString, int> tileCounts;
        std::vector<Expected> ranked;
    };
    // In the calibration case a ranks at 0.30 + 0.0124 = 0.3124, behind b at 0.31, whose single
    // tile adds nothing. The reported distance stays raw; only rankingDistance carries the term.
    // In the unknown-count case a keeps 0.30 and b moves from 0.301 to about 0.3045. The asset
    // count limits screenshots after folding, so 3 keeps asset0 to asset2 of the equal ones.
    const Case cases[] = {
        {"the best tile wins and the first hit's rank stays",
         {tile("a", "t3"), tile("b", "t0"), tile("a", "t1")}, {0.40f, 0.42f, 0.38f}, 10, false, {},
         {{QStringLiteral("a"), 0.38f, 0.38f, QStringLiteral("t1"), std::nullopt},
          {QStringLiteral("b"), 0.42f, 0.42f, QStringLiteral("t0"), std::nullopt}}},
        {"an equally near later tile does not replace the first",
         {tile("a", "t0"), tile("a", "t1")}, {0.30f, 0.30f}, 10, false, {},
         {{QStringLiteral("a"), 0.30f, 0.30f, QStringLiteral("t0"), std::nullopt}}},
        {"calibration prefers one tile over twelve at nearly equal distance",
         {tile("a", "t5"), tile("b", "t0")}, {0.30f, 0.31f}, 10, true, twelveAndOne,
         {{QStringLiteral("b"), 0.31f, 0.31f, QStringLiteral("t0"), 1},
          {QStringLiteral("a"), 0.30f, 0.30f + term(12), QStringLiteral("t5"), 12}}},
        {"without calibration the raw distance decides; counts are still reported",
         {tile("a", "t5"), tile("b", "t0")}, {0.30f, 0.31f}, 10, false, twelveAndOne,
         {{QStringLiteral("a"), 0.30f, 0.30f, QStringLiteral("t5"), 12},
          {QStringLiteral("b"), 0.31f, 0.31f, QStringLiteral("t0"), 1}}},
        {"an unknown tile count adds nothing",
         {tile("a", "t0"), tile("b", "t0")}, {0.30f, 0.301f}, 10, true, {{QStringLiteral("b"), 2}},
         {{QStringLiteral("a"), 0.30f, 0.30f, QStringLiteral("t0"), std::nullopt},
          {QStringLiteral("b"), 0.301f, 0.301f + term(2), QStringLiteral("t0"), 2}}},
        {"equal keys keep the engine's order; a hit without a distance ranks last",
         tenAndBare, tenDistances, 20, false, {}, tenAndBareRanked},
        {"the asset count cuts the ranking",
         tenAndBare, tenDistances, 3, false, {}, {tenAndBareRanked.begin(), tenAndBareRanked.begin() + 3}},
        {"no assets asked", tenAndBare, tenDistances, 0, false, {}, {}},
        {"no hits", {}, {}, 5, true, {}, {}},
    };
    for (const auto& c : cases)
        expectRanking(VisualHitRanking::rank(c.ids, c.distances, c.assetCount, c.calibration, c.tileCounts), c.ranked,
                      c.name);
}

// Where calibration flips the order: a (two tiles) at d ranks as d + term(2); b (one tile) just
// nearer than that comes first, exactly as near keeps the engine's order, just farther comes after.
TEST(VisualHitRanking, CalibrationBoundaryOnBothSides) {
    const float d = 0.25f;
    // About 0.25347. It must be a float, so that the equal case matches the sum inside rank() bit
    // for bit.
    const float key = d + term(2);
    const QHash<QString, int> counts{{QStringLiteral("a"), 2}, {QStringLiteral("b"), 1}};
    struct Case {
        const char* name;
        float bDistance;
        QString first;
    };
    const Case cases[] = {
        {"just nearer", std::nextafter(key, 0.0f), QStringLiteral("b")},
        {"equal", key, QStringLiteral("a")},
        {"just farther", std::nextafter(key, 1.0f), QStringLiteral("a")},
    };
    for (const auto& c : cases) {
        // Ids and distances are matched by position, so the reversed call below has to swap both
        // lists.
        const auto ranked = VisualHitRanking::rank({tile("a", "t1"), tile("b", "t0")}, {d, c.bDistance}, 2, true, counts);
        ASSERT_EQ(ranked.size(), 2u) << c.name;
        EXPECT_EQ(ranked[0].id, c.first) << c.name;
        // The engine's order decides a tie: b listed first now wins it.
        const auto reversed =
            VisualHitRanking::rank({tile("b", "t0"), tile("a", "t1")}, {c.bDistance, d}, 2, true, counts);
        // Being listed first helps b only in the tie: just farther than the key, it still comes
        // after a.
        EXPECT_EQ(reversed[0].id, c.bDistance <= key ? QStringLiteral("b") : QStringLiteral("a")) << c.name;
    }
}

} // namespace
