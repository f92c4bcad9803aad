#pragma once

#include "search/SearchMetadataProviding.h"

namespace glimmerdeck {
class OCRService;
}
namespace glimmerdeck::library {
class QueryService;
}
namespace glimmerdeck::sources {
class ScreenshotContextService;
}

namespace glimmerdeck::search {

// Recognised texts from the text-recognition service's cache, usable visual descriptions of processed
// screenshots from the query service, and capture contexts from the context store. The services must
// outlive the provider; call it on the main thread, where the text-recognition service lives.
class LiveSearchMetadataProvider final : public SearchMetadataProviding {
public:
    LiveSearchMetadataProvider(OCRService& ocr, library::QueryService& queries,
                               sources::ScreenshotContextService& contexts);

    QCoro::Task<QHash<QString, QString>> ocrTexts(QStringList assetIds) override;
    QCoro::Task<QHash<QString, std::optional<QString>>> screenshotInfos(QStringList assetIds) override;
    QCoro::Task<QHash<QString, sources::ScreenshotContext>> contexts(QStringList assetIds) override;
    QCoro::Task<std::optional<QString>> ocrText(library::ScreenshotSource asset) override;
    QCoro::Task<std::optional<QString>> visualDescription(library::ScreenshotSource asset) override;

private:
    OCRService& m_ocr;
    library::QueryService& m_queries;
    sources::ScreenshotContextService& m_contexts;
};

} // namespace glimmerdeck::search
