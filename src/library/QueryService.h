#pragma once

#include "library/LibraryServiceHooks.h"
#include "library/LowOCRVisualDescriptionRecord.h"
#include "library/SQLiteCacheService.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <optional>

namespace glimmerdeck::library {

// A set of asset ids read from the store; an unavailable snapshot means "unknown", never "empty".
struct PersistentIDCatalogSnapshot {
    QSet<QString> ids;
    bool isAvailable = false;

    static const PersistentIDCatalogSnapshot& unavailable() {
        static const PersistentIDCatalogSnapshot value{};
        return value;
    }
};

// Whether a screenshot counts as processed (a query_cache row under its id) and its stored visual
// description. Never throws: failures are logged and answered with a neutral value.
class QueryService {
public:
    struct Services {
        std::shared_ptr<TextRecognitionCache> textRecognition;
        std::shared_ptr<CaptureContextStore> captureContext;
        std::shared_ptr<VisualDescriptionRevisions> visualDescriptions;
    };

    QueryService(SQLiteCacheService& cache, Services services);

    QCoro::Task<PersistentIDCatalogSnapshot> getProcessedAssetIDs();
    QCoro::Task<PersistentIDCatalogSnapshot> usefulVisualDescriptionAssetIDs();
    QCoro::Task<bool> isProcessed(QString assetId);
    // Captures the context and recognises the text of an unprocessed screenshot, without its marker.
    // True when it is marked already or a text row for it exists afterwards (an empty text included):
    // only then may its marker be written, once its vectors are stored too.
    QCoro::Task<bool> processScreenshot(ScreenshotSource source, QImage image);
    // Writes the processed marker; a failure is logged.
    QCoro::Task<> markProcessed(QString assetId);
    QCoro::Task<QSet<QString>> rebuildProcessingMarkers(QStringList assetIds);
    QCoro::Task<std::optional<QString>> getCachedInfo(QString assetId);
    QCoro::Task<QHash<QString, std::optional<QString>>> getCachedInfos(QStringList assetIds);
    QCoro::Task<> removeCachedInfo(QString assetId);
    QCoro::Task<> clearCache();

    static inline const QString markerTable = QStringLiteral("query_cache");
    static inline const QString descriptionTable = QStringLiteral("visual_description_cache");
    static inline const QString markerData = QStringLiteral("{}");

private:
    SQLiteCacheService& m_cache;
    Services m_services;
};

} // namespace glimmerdeck::library
