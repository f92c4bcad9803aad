#pragma once

#include <QCoroTask>

namespace glimmerdeck::models {

// What model provisioning needs of the text-embedding model's owner (the semantic search service,
// which sits above this folder and implements it). Both operations resume the caller on its own
// thread and never throw.
class TextEmbeddingModelOwner {
public:
    virtual ~TextEmbeddingModelOwner() = default;
    // Loads the model, joining a load in progress; false when it could not be loaded.
    virtual QCoro::Task<bool> preloadModel() = 0;
    // Unloads the model and clears its failure count and a disabled loading state.
    virtual QCoro::Task<> reset() = 0;
};

} // namespace glimmerdeck::models
