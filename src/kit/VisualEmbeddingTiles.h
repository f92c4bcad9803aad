#pragma once

#include <QRect>

#include <vector>

namespace glimmerdeck {

// Which square tiles of an image get their own image vector.
struct VisualEmbeddingTileGeometry {
    static constexpr int maximumTileCount = 12;
    static constexpr double nearSquareTolerance = 0.1;

    // Squares of the short side: one centred square for (near-)square images or a limit of 1, else
    // up to `limit` squares spread evenly from one end of the long side to the other.
    static std::vector<QRect> tileRects(int width, int height, int limit);
};

// The penalty the visual ranking adds to screenshots stored as several tiles.
struct VisualEmbeddingTileScoreCalibration {
    static constexpr float tileCountPenaltyWeight = 0.005f;

    static float tileCountPenalty(int tileCount, float weight);
    static float adjustedDistance(float distance, int tileCount, float weight);
};

// a·b / (|a| |b|) in single precision; 0 for lists of different length or with a zero norm.
float cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b);

} // namespace glimmerdeck
