/*
 * Builds the OCR and semantic search errors, one factory per case, so that the wording of each
 * message stands in one place. Factories given an underlying error append its description; the
 * others use a fixed text or the asset id.
 */
#include "library/OCRServiceError.h"
#include "library/SemanticSearchError.h"
#include "library/ServiceError.h"

#include "library/CharacterCount.h"

namespace glimmerdeck::library {

OCRServiceError OCRServiceError::cacheFailed(const QString& operation, const std::exception& underlyingError) {
    // Both values go into one arg() call, which fills the places in a single pass, so a "%2"
    // inside the operation name is not taken for a placeholder.
    return {Case::cacheFailed,
            QStringLiteral("OCR cache %1 failed: %2").arg(operation, describe(underlyingError))};
}

OCRServiceError OCRServiceError::imageLoadFailed(const QString& assetId) {
    return {Case::imageLoadFailed, QStringLiteral("Failed to load image for OCR: ") + assetId};
}

// The underlying error is optional: with null the message ends after the asset id.
OCRServiceError OCRServiceError::textRecognitionFailed(const QString& assetId, const std::exception* underlyingError) {
    QString text = QStringLiteral("Text recognition failed for ") + assetId;
    if (underlyingError) text += QStringLiteral(": ") + describe(*underlyingError);
    return {Case::textRecognitionFailed, text};
}

SemanticSearchError SemanticSearchError::embeddingGenerationFailed(const QString& assetId,
                                                                   const std::exception& underlyingError) {
    return {Case::embeddingGenerationFailed,
            QStringLiteral("Failed to generate embedding for %1: %2").arg(assetId, describe(underlyingError))};
}

SemanticSearchError SemanticSearchError::modelLoadFailed(const std::exception& underlyingError) {
    return {Case::modelLoadFailed,
            QStringLiteral("Failed to load semantic search model: ") + describe(underlyingError)};
}

SemanticSearchError SemanticSearchError::searchFailed(const QString& query, const std::exception& underlyingError) {
    // The number is filled in first and holds no percent sign, so the error text, inserted last,
    // is not searched for placeholders.
    return {Case::searchFailed, QStringLiteral("Semantic search failed (queryLength=%1): %2")
                                    .arg(characterCount(query))
                                    .arg(describe(underlyingError))};
}

SemanticSearchError SemanticSearchError::loadingDisabled() {
    return {Case::loadingDisabled, QStringLiteral("Semantic search is disabled due to repeated model loading failures")};
}

SemanticSearchError SemanticSearchError::modelNotAvailable() {
    return {Case::modelNotAvailable, QStringLiteral("Semantic search model is not available")};
}

} // namespace glimmerdeck::library
