#pragma once

#include "analysis/OCRService.h"
#include "library/LibraryServiceHooks.h"

namespace glimmerdeck {

// The cache of recognised text that the library's query service asks for, served by the text
// recognition service. Call it where the service lives.
class OCRTextRecognitionCache final : public library::TextRecognitionCache {
public:
    explicit OCRTextRecognitionCache(OCRService& service) : m_service(service) {}

    QCoro::Task<library::TextRecognitionOutcome> recognizeAndCacheIfNeeded(library::ScreenshotSource source,
                                                                           QImage image) override;
    QCoro::Task<QHash<QString, QString>> cachedTexts(QStringList assetIds) override;
    QCoro::Task<> removeCachedText(QString assetId) override;
    QCoro::Task<> clearAllCachedText() override;

private:
    OCRService& m_service;
};

} // namespace glimmerdeck
