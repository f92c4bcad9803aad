#pragma once

#include "assistant/AssetDatesTable.h"
#include "assistant/ScreenshotMetadataProviding.h"

namespace glimmerdeck {
class OCRService;
}
namespace glimmerdeck::library {
class QueryService;
}
namespace glimmerdeck::sources {
class ScreenshotContextService;
}

namespace glimmerdeck::assistant {

// The cached texts, descriptions, capture contexts and capture dates of screenshots, read from the
// app's services: the text-recognition service on the main thread, where it lives, the others on
// their own. The services must outlive the provider.
class LiveScreenshotMetadataProvider final : public ScreenshotMetadataProviding {
public:
    LiveScreenshotMetadataProvider(OCRService& ocr, library::QueryService& query,
                                   sources::ScreenshotContextService& contexts, AssetDatesTable assetDates)
        : m_ocr(ocr), m_query(query), m_contexts(contexts), m_assetDates(assetDates) {}

    QCoro::Task<std::optional<QString>> ocrText(QString assetId) override;
    QCoro::Task<std::optional<library::ScreenshotInfo>> cachedInfo(QString assetId) override;
    QCoro::Task<std::optional<sources::ScreenshotContext>> captureContext(QString assetId) override;
    QCoro::Task<CaptureDateMap> captureDates() override;
    // LiveScreenshotMetadataProviderOverlap.cpp.
    QCoro::Task<QList<OverlapCandidate>> overlapCandidates(QList<RetrievalCandidate> candidates,
                                                           QStringList tokens) override;

private:
    OCRService& m_ocr;
    library::QueryService& m_query;
    sources::ScreenshotContextService& m_contexts;
    AssetDatesTable m_assetDates;
};

} // namespace glimmerdeck::assistant
