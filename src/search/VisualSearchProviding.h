#pragma once

#include "core/CancellationToken.h"
#include "vectors/ChromaEmbeddingMatch.h"

#include <QString>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace glimmerdeck::search {

// Image-vector search from text: the image-text model's readiness, query vectors, the nearest
// screenshots of a vector and the warm-up of the text encoder.
class VisualSearchProviding {
public:
    virtual ~VisualSearchProviding() = default;
    // Whether the model files can be resolved, as last checked.
    virtual bool isAvailable() const = 0;
    // Loads the text encoder (waiting for the inference permit with priority); true when it is resident.
    virtual QCoro::Task<bool> prepareForTextQuery(CancellationToken token) = 0;
    // Nothing on failure.
    virtual QCoro::Task<std::optional<std::vector<float>>> embedText(QString query, CancellationToken token) = 0;
    // Empty on failure.
    virtual QCoro::Task<std::vector<ChromaEmbeddingMatch>> nearestVisualAssets(std::vector<float> vector, int limit,
                                                                               CancellationToken token) = 0;
    // Loads the text encoder ahead of the first query; failures are ignored.
    virtual QCoro::Task<> warmUpTextEncoder() = 0;
};

} // namespace glimmerdeck::search
