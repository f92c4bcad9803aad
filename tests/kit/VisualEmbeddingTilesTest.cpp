/*
 * Checks how an image is cut into square tiles, how a distance is raised by the tile count, and
 * how two vectors compare. The tile table feeds one parameterised test; its longest expected list
 * comes from tallColumn, which a test of its own pins to fixed numbers.
 */
#include "kit/VisualEmbeddingTiles.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace glimmerdeck;

namespace {

struct TileCase {
    int width, height, limit;
    std::vector<QRect> expected;
};

class TileRects : public ::testing::TestWithParam<TileCase> {};

TEST_P(TileRects, matchTable) {
    const auto& c = GetParam();
    EXPECT_EQ(VisualEmbeddingTileGeometry::tileRects(c.width, c.height, c.limit), c.expected);
}

// The last square of a 30000 high image starts at 29000, so eleven gaps of about 2636.36 separate
// the twelve. Each start is rounded from its own product; adding up rounded gaps would put the
// third at 5272 instead of 5273.
std::vector<QRect> tallColumn() {
    std::vector<QRect> rects;
    for (int i = 0; i < 12; ++i) rects.emplace_back(0, static_cast<int>(std::round(29000.0 * i / 11)), 1000, 1000);
    return rects;
}

// The side is the shorter edge and a lone tile is centred: 1051 leaves 51 spare, so x is 25.
// Several tiles reach from edge to edge and may overlap, as 0, 750 and 1500 do for a width of
// 2500.
INSTANTIATE_TEST_SUITE_P(
    Table, TileRects,
    ::testing::Values(TileCase{1000, 1000, 12, {QRect(0, 0, 1000, 1000)}},
                      TileCase{1000, 900, 12, {QRect(50, 0, 900, 900)}},
                      TileCase{1051, 1000, 12, {QRect(25, 0, 1000, 1000)}},
                      TileCase{1200, 1000, 12, {QRect(0, 0, 1000, 1000), QRect(200, 0, 1000, 1000)}},
                      TileCase{2500, 1000, 12,
                               {QRect(0, 0, 1000, 1000), QRect(750, 0, 1000, 1000), QRect(1500, 0, 1000, 1000)}},
                      TileCase{1000, 30000, 12, tallColumn()},
                      TileCase{2500, 1000, 1, {QRect(750, 0, 1000, 1000)}},
                      TileCase{300, 100, 12, {QRect(0, 0, 100, 100), QRect(100, 0, 100, 100), QRect(200, 0, 100, 100)}},
                      TileCase{0, 100, 12, {}}, TileCase{100, 0, 12, {}}, TileCase{100, 100, 0, {}}),
    [](const ::testing::TestParamInfo<TileCase>& info) {
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_limit" +
               std::to_string(info.param.limit);
    });

TEST(TileRects, tallColumnStartsAndEndsAtTheEdges) {
    const auto rects = tallColumn();
    EXPECT_EQ(rects[1].y(), 2636);
    EXPECT_EQ(rects[2].y(), 5273);
    EXPECT_EQ(rects[11].y(), 29000);
}

// The penalty is the weight times the natural logarithm of the count, 0.005 * 0.6931 for two
// tiles. One tile or none, or a weight of zero or less, costs nothing.
TEST(TileScoreCalibration, penaltyValues) {
    const float w = VisualEmbeddingTileScoreCalibration::tileCountPenaltyWeight;
    EXPECT_FLOAT_EQ(w, 0.005f);
    EXPECT_NEAR(VisualEmbeddingTileScoreCalibration::tileCountPenalty(2, w), 0.00347, 0.000005);
    EXPECT_NEAR(VisualEmbeddingTileScoreCalibration::tileCountPenalty(12, w), 0.01242, 0.000005);
    EXPECT_EQ(VisualEmbeddingTileScoreCalibration::tileCountPenalty(2, w), w * static_cast<float>(std::log(2.0)));
    EXPECT_EQ(VisualEmbeddingTileScoreCalibration::tileCountPenalty(1, w), 0.0f);
    EXPECT_EQ(VisualEmbeddingTileScoreCalibration::tileCountPenalty(0, w), 0.0f);
    EXPECT_EQ(VisualEmbeddingTileScoreCalibration::tileCountPenalty(5, 0.0f), 0.0f);
    EXPECT_EQ(VisualEmbeddingTileScoreCalibration::tileCountPenalty(5, -1.0f), 0.0f);
    EXPECT_FLOAT_EQ(VisualEmbeddingTileScoreCalibration::adjustedDistance(0.25f, 12, w), 0.25f + 0.0124245f);
}

// Unequal lengths, a zero vector and empty input give 0 instead of dividing by a zero length.
TEST(CosineSimilarity, edgeCases) {
    EXPECT_EQ(cosineSimilarity({1, 2}, {1, 2, 3}), 0.0f);
    EXPECT_EQ(cosineSimilarity({0, 0}, {1, 2}), 0.0f);
    EXPECT_EQ(cosineSimilarity({}, {}), 0.0f);
    EXPECT_NEAR(cosineSimilarity({1, 0}, {1, 1}), 1.0 / std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(cosineSimilarity({1, 2, 3}, {-1, -2, -3}), -1.0, 1e-6);
}

} // namespace
