#pragma once

#include "library/LibraryServiceHooks.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"

#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

namespace glimmerdeck::library {

// Removes everything stored about screenshots that left the library, across the cache database and
// the vector store. Each removal is made durable first by a tombstone (pending_index_deletions) that
// only the store's per-asset purge transaction deletes, so a removal that stops half-way is retried.
// Never throws; failures are logged.
class LibraryMaintenanceService {
public:
    struct Services {
        std::shared_ptr<VectorIndexDeletion> vectors;
        std::shared_ptr<TextRecognitionCache> textRecognition;
        std::shared_ptr<CaptureContextStore> captureContext;
        std::shared_ptr<QueryService> queries;
    };

    LibraryMaintenanceService(SQLiteCacheService& cache, Services services);

    QCoro::Task<bool> purgeAssetFromIndexes(QString assetId);
    // Drops what processing stored about a screenshot whose file changed in place, so that it is
    // processed anew; its capture context, hidden mark and dates stay. False when something stayed.
    QCoro::Task<bool> discardProcessingResults(QString assetId);
    QCoro::Task<bool> purgeRemovedAsset(QString assetId);
    QCoro::Task<bool> persistIndexDeletionTombstones(QSet<QString> assetIds);
    QCoro::Task<> cleanupRemovedAssetIDs(QSet<QString> assetIds);
    QCoro::Task<> cleanupMissingFolderCache(QString folderPath, QStringList survivingFolderPaths);
    // The tombstones left after the retry; nothing when the tombstones could not be read.
    QCoro::Task<std::optional<QSet<QString>>> retryPendingIndexDeletions();

    // The canonical folder path with a trailing "/": asset ids under the folder begin with it.
    static QString assetIdPrefix(const QString& folderPath);

private:
    // The asset's vectors, recognised text and query entries; false (nothing else removed) when the
    // vectors stay.
    QCoro::Task<bool> removeStoredResults(QString assetId);

    SQLiteCacheService& m_cache;
    Services m_services;
};

} // namespace glimmerdeck::library
