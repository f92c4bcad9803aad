/*
 * An error type for semantic search that pairs a case, for code to branch on, with the description
 * handed to the base class.
 */
#pragma once

#include "library/ServiceError.h"

namespace glimmerdeck::library {

class SemanticSearchError : public ServiceError {
public:
    enum class Case { embeddingGenerationFailed, modelLoadFailed, searchFailed, loadingDisabled, modelNotAvailable };

    static SemanticSearchError embeddingGenerationFailed(const QString& assetId, const std::exception& underlyingError);
    static SemanticSearchError modelLoadFailed(const std::exception& underlyingError);
    // Names the query's length, never the query itself.
    static SemanticSearchError searchFailed(const QString& query, const std::exception& underlyingError);
    static SemanticSearchError loadingDisabled();
    static SemanticSearchError modelNotAvailable();

    Case errorCase() const { return m_case; }

private:
    // Private, so new errors come from the factories, and not explicit, because those return a
    // braced pair of case and text.
    SemanticSearchError(Case c, const QString& description) : ServiceError(description), m_case(c) {}
    Case m_case;
};

} // namespace glimmerdeck::library
