#pragma once

#include "library/ServiceError.h"

#include <optional>

namespace glimmerdeck::library {

class OCRServiceError : public ServiceError {
public:
    enum class Case { cacheFailed, imageLoadFailed, textRecognitionFailed };

    // "OCR cache <operation> failed: <underlying>"
    static OCRServiceError cacheFailed(const QString& operation, const std::exception& underlyingError);
    // "Failed to load image for OCR: <asset id>"
    static OCRServiceError imageLoadFailed(const QString& assetId);
    // "Text recognition failed for <asset id>[: <underlying>]"
    static OCRServiceError textRecognitionFailed(const QString& assetId, const std::exception* underlyingError = nullptr);

    Case errorCase() const { return m_case; }

private:
    OCRServiceError(Case c, const QString& description) : ServiceError(description), m_case(c) {}
    Case m_case;
};

} // namespace glimmerdeck::library
