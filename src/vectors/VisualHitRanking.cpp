/*
 * Turns tile hits into a ranking of assets, and works out how many hits to request and how many
 * vectors fit in a call. The hit count comes first because the call size is derived from it.
 * Ranking keeps the closest tile of each asset, optionally adds a correction for how many tiles
 * the asset has, then sorts and cuts to the requested number.
 */
#include "vectors/VisualHitRanking.h"

#include "vectors/EmbeddingRecordIds.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace glimmerdeck {

using Ids = EmbeddingRecordIds;

// One asset can fill as many hits as it has tiles, so each requested asset is given room for the
// maximum. Calibration doubles that, leaving extra candidates that the reordering can lift. With
// twelve tiles at most, 10 assets need 120 hits, or 240 calibrated.
std::uint32_t VisualHitRanking::hitsPerVector(std::int64_t assetCount, bool tileCalibration) {
    constexpr std::uint64_t maxCount = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t perAsset = tileCalibration ? 2 * Ids::maxTiles : Ids::maxTiles;
    if (assetCount <= 0) return 0;
    const auto assets = static_cast<std::uint64_t>(assetCount);
    // Saturates instead of wrapping when narrowed to the engine's 32-bit count.
    if (assets > maxCount / perAsset) return static_cast<std::uint32_t>(maxCount);
    return static_cast<std::uint32_t>(assets * perAsset);
}

// Keeps hits times vectors within the budget, but sends at least one vector even when its hits
// alone exceed it. If the budget were 1000, 300 hits would allow 3 vectors. The zero check also
// prevents a division by zero.
std::size_t VisualHitRanking::vectorsPerCall(std::uint32_t hits, std::size_t vectorCount) {
    if (hits == 0 || hits > hitBudget) return 1;
    return std::max<std::size_t>(1, std::min<std::size_t>(hitBudget / hits, vectorCount));
}

// Grows with the natural logarithm of the count: 2 tiles add about 0.0035 and 12 about 0.0124.
// This offsets the extra chances of a close hit that more tiles bring. An unknown count is treated
// like a single tile and adds nothing.
float VisualHitRanking::tileCountTerm(std::optional<int> tileCount) {
    constexpr float weight = 0.005f;
    if (!tileCount || *tileCount < 2) return 0.0f;
    const float logarithm = static_cast<float>(std::log(static_cast<double>(*tileCount)));
    return weight * logarithm;
}

// Assets with a distance come before those without. Calibrated, 0.300 with 12 tiles becomes about
// 0.312 and falls behind 0.305 with one tile. Ties go to the earlier first hit, which differs for
// every asset, so the order does not depend on the sort.
bool VisualHitRanking::ordersBefore(const QString& firstAsset, const Aggregate& first, const QString& secondAsset,
                                    const Aggregate& second, bool tileCalibration, const QHash<QString, int>& tileCounts) {
    if (first.distance && !second.distance) return true;
    if (!first.distance && second.distance) return false;
    if (!first.distance && !second.distance) return first.firstHitRank < second.firstHitRank;
    auto key = [&](const QString& asset, float distance) {
        if (!tileCalibration) return distance;
        const auto it = tileCounts.constFind(asset);
        return distance + tileCountTerm(it == tileCounts.constEnd() ? std::nullopt : std::optional<int>(*it));
    };
    const float a = key(firstAsset, *first.distance);
    const float b = key(secondAsset, *second.distance);
    if (a != b) return a < b;
    return first.firstHitRank < second.firstHitRank;
}

std::vector<ChromaEmbeddingMatch> VisualHitRanking::rank(const std::vector<QString>& recordIds,
                                                        const std::vector<float>& distances, std::int64_t assetCount,
                                                        bool tileCalibration, const QHash<QString, int>& tileCounts) {
    if (assetCount < 1) return {};
    QHash<QString, Aggregate> aggregates;
    std::vector<QString> assets;
    for (std::size_t p = 0; p < recordIds.size(); ++p) {
        const QString asset = Ids::assetID(recordIds[p]);
        const auto tileSuffix = Ids::suffix(recordIds[p]);
        const std::optional<float> distance = p < distances.size() ? std::optional<float>(distances[p]) : std::nullopt;
        auto it = aggregates.find(asset);
        // The first hit fixes the asset's rank; a closer later hit replaces only distance and
        // suffix. For a "t3" at 0.40, b "t0" at 0.35 and a "t1" at 0.30, asset a keeps rank 0 with
        // 0.30 and "t1". An entry without a distance takes the first one below FLT_MAX.
        if (it == aggregates.end()) {
            aggregates.insert(asset, Aggregate{distance, tileSuffix, static_cast<std::int64_t>(p)});
            assets.push_back(asset);
        } else if (distance && *distance < it->distance.value_or(FLT_MAX)) {
            it->distance = distance;
            it->matchedVariantSuffix = tileSuffix;
        }
    }
    std::sort(assets.begin(), assets.end(), [&](const QString& a, const QString& b) {
        return ordersBefore(a, aggregates[a], b, aggregates[b], tileCalibration, tileCounts);
    });
    // Cutting after the sort lets the calibrated order decide which assets remain.
    if (assets.size() > static_cast<std::uint64_t>(assetCount)) assets.resize(static_cast<std::size_t>(assetCount));
    std::vector<ChromaEmbeddingMatch> matches;
    matches.reserve(assets.size());
    for (const auto& asset : assets) {
        const Aggregate& aggregate = aggregates[asset];
        const auto count = tileCounts.constFind(asset);
        ChromaEmbeddingMatch match;
        match.id = asset;
        match.distance = aggregate.distance;
        // The raw distance stays in its own field; only the ranking distance receives the
        // correction, matching the key used for sorting.
        match.rankingDistance = aggregate.distance;
        if (tileCalibration && aggregate.distance)
            match.rankingDistance = *aggregate.distance +
                                    tileCountTerm(count == tileCounts.constEnd() ? std::nullopt : std::optional<int>(*count));
        match.matchedVariantSuffix = aggregate.matchedVariantSuffix;
        if (count != tileCounts.constEnd()) match.variantCount = *count;
        matches.push_back(std::move(match));
    }
    return matches;
}

} // namespace glimmerdeck
