#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

namespace glimmerdeck::library {

// The bookkeeping row of a screenshot's text vector or SigLIP 2 vectors.
struct EmbeddingMetadata {
    QString id;
    qint64 dimensions = 0;
    double magnitude = 0;
    QDateTime createdAt;
    qint64 documentLength = 0;

    friend bool operator==(const EmbeddingMetadata&, const EmbeddingMetadata&) = default;
};

// JSON with the keys "id", "dimensions", "magnitude", "createdAt", "documentLength"; unknown keys are
// ignored, a missing one fails.
void to_json(nlohmann::ordered_json& json, const EmbeddingMetadata& metadata);
void from_json(const nlohmann::ordered_json& json, EmbeddingMetadata& metadata);

} // namespace glimmerdeck::library
