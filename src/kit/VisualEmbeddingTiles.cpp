/*
 * Splits an image into square tiles along its long side and scores image vectors. tileRects picks
 * the squares from the pixel size, tileCountPenalty turns a tile count into a surcharge that
 * adjustedDistance adds to a distance, and cosineSimilarity compares two vectors. The functions
 * keep no state and answer bad input with an empty list or 0.
 */
#include "kit/VisualEmbeddingTiles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace glimmerdeck {

std::vector<QRect> VisualEmbeddingTileGeometry::tileRects(int width, int height, int limit) {
    if (width <= 0 || height <= 0 || limit <= 0) return {};
    const int longSide = std::max(width, height), shortSide = std::min(width, height);
    const bool wide = width > height;
    auto square = [&](int offset) {
        return wide ? QRect(offset, 0, shortSide, shortSide) : QRect(0, offset, shortSide, shortSide);
    };
    const double relative = std::abs(width - height) / static_cast<double>(longSide);
    if (limit == 1 || relative <= nearSquareTolerance) return {square((longSide - shortSide) / 2)};

    // Here the sides differ and limit is at least 2, so count is at least 2 and the division by
    // count - 1 below cannot be by zero. A 2500x1000 image gives 3 tiles at offsets 0, 750 and
    // 1500, each overlapping the next by 250 pixels.
    const int count = std::min(limit, static_cast<int>(std::ceil(static_cast<double>(longSide) / shortSide)));
    std::vector<QRect> rects;
    for (int i = 0; i < count; ++i) {
        const double offset = static_cast<double>(longSide - shortSide) * i / (count - 1);
        rects.push_back(square(static_cast<int>(std::round(offset)))); // halves away from zero
    }
    return rects;
}

float VisualEmbeddingTileScoreCalibration::tileCountPenalty(int tileCount, float weight) {
    // Written as a negation so that a NaN weight also gives no penalty.
    if (tileCount <= 1 || !(weight > 0)) return 0.0f;
    return weight * static_cast<float>(std::log(static_cast<double>(tileCount)));
}

float VisualEmbeddingTileScoreCalibration::adjustedDistance(float distance, int tileCount, float weight) {
    return distance + tileCountPenalty(tileCount, weight);
}

float cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 0.0f;
    float dot = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    if (!(aa > 0) || !(bb > 0)) return 0.0f;
    return dot / (std::sqrt(aa) * std::sqrt(bb));
}

} // namespace glimmerdeck
