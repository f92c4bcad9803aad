#pragma once

#include "vectors/ChromaEmbeddingMatch.h"

#include <QString>

#include <optional>
#include <vector>

namespace glimmerdeck {

// The checks semantic search makes on vectors before it stores or uses them, and on the distances
// of the matches it returns. Pure apart from their log lines.
class EmbeddingValidation {
public:
    // Checks a vector before it is stored or used; logs the first failed check.
    static bool validateEmbedding(const std::vector<float>& vector, const QString& label);
    // Without any distance the matches stay as they are; otherwise those with a finite, non-negative
    // distance or none at all.
    static std::vector<ChromaEmbeddingMatch> filterMatchesByDistance(const std::vector<ChromaEmbeddingMatch>& matches);
    static std::optional<QString> distanceStatistics(const std::vector<ChromaEmbeddingMatch>& matches);
    // The shortest text that reads back as the same 32-bit float.
    static QString shortestFloat(float value);
};

} // namespace glimmerdeck
