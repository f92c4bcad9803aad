#pragma once

#include <QString>

#include <optional>

namespace glimmerdeck {

// One query result: a text record, or a screenshot folded from its best tile.
struct ChromaEmbeddingMatch {
    QString id;
    std::optional<float> distance;
    std::optional<float> rankingDistance;
    std::optional<QString> matchedVariantSuffix;
    std::optional<int> variantCount;
};

} // namespace glimmerdeck
