#pragma once

#include "core/SharedResult.h"
#include "library/LibraryServiceHooks.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

namespace glimmerdeck::library {

// Removes everything stored about screenshots that left the library, across the cache database and
// the vector store. Each removal is made durable first by a tombstone (pending_index_deletions) that
// only the store's per-asset purge transaction deletes, so a removal that stops half-way is retried.
// Never throws; failures are logged. Main thread only.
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
    // Each id counts as being removed from the call on (before its first suspension) until its purge ends.
    QCoro::Task<> cleanupRemovedAssetIDs(QSet<QString> assetIds);
    // Of `assetIds`, those a cleanupRemovedAssetIDs run has yet to finish with.
    QSet<QString> removalsPending(const QSet<QString>& assetIds) const;
    // Ends once no running cleanup has any of `assetIds` left to purge. A file that comes back under
    // such an id waits for this before it is processed anew: the purge would take the new results too.
    QCoro::Task<> removalsFinished(QSet<QString> assetIds);
    QCoro::Task<> cleanupMissingFolderCache(QString folderPath, QStringList survivingFolderPaths);
    // The tombstones left after the retry; nothing when the tombstones could not be read.
    QCoro::Task<std::optional<QSet<QString>>> retryPendingIndexDeletions();

    // The canonical folder path with a trailing "/": asset ids under the folder begin with it.
    static QString assetIdPrefix(const QString& folderPath);

private:
    // The asset's vectors, recognised text and query entries; false (nothing else removed) when the
    // vectors stay.
    QCoro::Task<bool> removeStoredResults(QString assetId);
    void finishRemoval(const QString& assetId, const std::shared_ptr<SharedResult<void>>& removal);

    SQLiteCacheService& m_cache;
    Services m_services;
    // The latest running removal of each id; a waiter looks again once it ends.
    QHash<QString, std::shared_ptr<SharedResult<void>>> m_removals;
};

} // namespace glimmerdeck::library
