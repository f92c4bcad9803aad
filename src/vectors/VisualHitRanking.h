#pragma once

#include "vectors/ChromaEmbeddingMatch.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace glimmerdeck {

// Folds the tile hits of one visual query into screenshots ranked by their best tile. With tile
// calibration a screenshot's ranking distance grows with the log of its tile count, so one that
// matches only because it has many tiles does not crowd out a closer single image. Pure: no I/O.
class VisualHitRanking {
public:
    // Hits asked of the database per engine call in a visual batch query.
    static constexpr std::uint64_t hitBudget = 4096;

    // Tile hits asked per query vector: 12 per asset, 24 with calibration, at most 2^32 - 1.
    static std::uint32_t hitsPerVector(std::int64_t assetCount, bool tileCalibration);
    // Query vectors per engine call, so that a call asks for at most hitBudget hits (at least one vector).
    static std::size_t vectorsPerCall(std::uint32_t hits, std::size_t vectorCount);
    // 0.005 × ln(n) for n ≥ 2 (ln in double, the product in single precision), else 0.
    static float tileCountTerm(std::optional<int> tileCount);
    // The best `assetCount` screenshots among the hits (record ids with their distances, nearest first).
    static std::vector<ChromaEmbeddingMatch> rank(const std::vector<QString>& recordIds, const std::vector<float>& distances,
                                                  std::int64_t assetCount, bool tileCalibration,
                                                  const QHash<QString, int>& tileCounts);

private:
    // One screenshot while its hits are folded.
    struct Aggregate {
        std::optional<float> distance;
        std::optional<QString> matchedVariantSuffix;
        std::int64_t firstHitRank = 0;
    };

    // A distance before none; equal ranking keys keep the order of the first hits.
    static bool ordersBefore(const QString& firstAsset, const Aggregate& first, const QString& secondAsset,
                             const Aggregate& second, bool tileCalibration, const QHash<QString, int>& tileCounts);
};

} // namespace glimmerdeck
