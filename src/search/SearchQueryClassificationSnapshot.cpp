/*
 * Moves the default visual weight towards a classifier's, as far as its confidence allows.
 */
#include "search/SearchQueryClassificationSnapshot.h"

#include <algorithm>

namespace glimmerdeck::search {

namespace {

// At or below 0 (and NaN) is 0, above 1 is 1.
double unitClamped(float value) {
    if (!(value > 0.0f)) return 0.0;
    return value > 1.0f ? 1.0 : static_cast<double>(value);
}

} // namespace

SearchQueryClassificationSnapshot makeQueryClassificationSnapshot(const QString& query, float visualWeight,
                                                                  float confidence) {
    const double v = unitClamped(visualWeight);
    const double c = unitClamped(confidence);
    // Weight 0.9 at confidence 0.8 gives 0.3 + 0.4 × 0.6 = 0.54; weight 1 at confidence 1 gives
    // 0.65, cut to 0.6.
    const double weight = std::clamp(0.3 + 0.5 * c * (v - 0.3), 0.15, 0.6);
    return {query, weight, 1.0 - weight};
}

} // namespace glimmerdeck::search
