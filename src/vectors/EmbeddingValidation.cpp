/*
 * Judges embeddings by their numbers and cleans up match distances. A vector passes four checks in
 * turn, from the cheapest: not empty, enough non-zero values, a plausible length and enough
 * spread. The later checks divide by the element count and so rely on the first. The distance
 * functions treat a missing distance as normal, not as an error.
 */
#include "vectors/EmbeddingValidation.h"

#include "vectors/VectorsLog.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace glimmerdeck {

using namespace VectorsLog;

QString EmbeddingValidation::shortestFloat(float value) {
    char buffer[64];
    // to_chars ignores the locale and writes no terminating zero, so the length has to come from
    // result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

bool EmbeddingValidation::validateEmbedding(const std::vector<float>& vector, const QString& label) {
    if (vector.empty()) {
        logWarning(QStringLiteral("Empty embedding for ") + label);
        return false;
    }
    const auto count = static_cast<std::int64_t>(vector.size());
    const auto nonZero = std::count_if(vector.begin(), vector.end(), [](float v) { return v != 0.0f; });
    // The division is an integer one: 768 values need at least 193 non-zero ones, and three values
    // need just one.
    if (nonZero <= count / 4) {
        logWarning(QStringLiteral("Embedding mostly zeros for %1: %2/%3 non-zero").arg(label).arg(nonZero).arg(count));
        return false;
    }
    float sumOfSquares = 0.0f;
    for (float v : vector) sumOfSquares += v * v;
    const float magnitude = std::sqrt(sumOfSquares);
    // Written as a negated range so that NaN, which fails every comparison, is rejected too. An
    // overflow to infinity fails the upper bound.
    if (!(magnitude > 0.1f && magnitude < 100.0f)) {
        logWarning(QStringLiteral("Embedding magnitude out of range for %1: %2").arg(label, shortestFloat(magnitude)));
        return false;
    }
    float sum = 0.0f;
    for (float v : vector) sum += v;
    const float mean = sum / static_cast<float>(count);
    float squaredDifferences = 0.0f;
    for (float v : vector) squaredDifferences += (v - mean) * (v - mean);
    const float deviation = std::sqrt(squaredDifferences / static_cast<float>(count));
    // Four values of 0.5 have magnitude 1 but deviation 0 and fail here. A unit-length vector with
    // a mean near zero has a deviation of about 1/sqrt(n), or 0.036 for 768 values, which bounds
    // how far this limit can be raised.
    if (!(deviation > 0.01f)) {
        logWarning(QStringLiteral("Embedding lacks diversity for %1: std=%2").arg(label, shortestFloat(deviation)));
        return false;
    }
    return true;
}

std::vector<ChromaEmbeddingMatch> EmbeddingValidation::filterMatchesByDistance(const std::vector<ChromaEmbeddingMatch>& matches) {
    const bool anyDistance = std::any_of(matches.begin(), matches.end(), [](const auto& m) { return m.distance.has_value(); });
    if (!anyDistance) return matches;
    std::vector<ChromaEmbeddingMatch> retained;
    // Input order is kept. The isfinite test is needed because NaN would pass the negated
    // comparison.
    for (const auto& m : matches)
        if (!m.distance || (std::isfinite(*m.distance) && !(*m.distance < 0.0f))) retained.push_back(m);
    logDebug(QStringLiteral("Semantic distance validation kept %1/%2 matches").arg(retained.size()).arg(matches.size()));
    return retained;
}

std::optional<QString> EmbeddingValidation::distanceStatistics(const std::vector<ChromaEmbeddingMatch>& matches) {
    std::vector<float> distances;
    for (const auto& m : matches)
        if (m.distance) distances.push_back(*m.distance);
    // Leaving here protects the division by the size and the two dereferenced iterators below.
    if (distances.empty()) return std::nullopt;
    float sum = 0.0f;
    for (float d : distances) sum += d;
    return QStringLiteral("Distance stats: min=%1, max=%2, mean=%3")
        .arg(shortestFloat(*std::min_element(distances.begin(), distances.end())),
             shortestFloat(*std::max_element(distances.begin(), distances.end())),
             shortestFloat(sum / static_cast<float>(distances.size())));
}

} // namespace glimmerdeck
