/*
 * Turns a delay in seconds into whole nanoseconds for the clock; 0.25 becomes 250,000,000, and a
 * negative delay becomes zero.
 */
#include "descriptions/LowOCRVisualDescriptionDependencies.h"

#include <algorithm>
#include <cmath>

namespace glimmerdeck::descriptions {

QCoro::Task<> LowOCRVisualDescriptionDependencies::sleep(double seconds, CancellationToken token) const {
    const auto duration = Nanoseconds(std::llround(std::max(seconds, 0.0) * 1e9));
    return clock->sleep(duration, std::move(token));
}

} // namespace glimmerdeck::descriptions
