/*
 * Takes screenshots out of the vector store, the text, query and context caches and the cache
 * database, with a tombstone as the retry marker. A removal stores the tombstone, deletes the
 * vectors, then the cached data, and runs the database purge last, so a failure on the way leaves
 * the marker for retryPendingIndexDeletions. Runs of cleanupRemovedAssetIDs also publish their
 * unfinished ids in m_removals, which removalsPending and removalsFinished consult.
 */
#include "library/LibraryMaintenanceService.h"

#include "library/CanonicalFileURL.h"
#include "logging/AppLogger.h"

namespace glimmerdeck::library {

namespace {

void logMaintenanceError(const QString& message) { logAppLifecycle(LogLevel::error, message, true); }
void logMaintenanceInfo(const QString& message) { logAppLifecycle(LogLevel::info, message); }

} // namespace

LibraryMaintenanceService::LibraryMaintenanceService(SQLiteCacheService& cache, Services services)
    : m_cache(cache), m_services(std::move(services)) {}

QString LibraryMaintenanceService::assetIdPrefix(const QString& folderPath) {
    QString prefix = canonicalFilePath(folderPath);
    // The slash keeps sibling folders apart: "/a/Shots" becomes "/a/Shots/", which an id under
    // "/a/Shots2/" does not begin with. A path that already ends in one, such as "/", gains no
    // second.
    if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
    return prefix;
}

QCoro::Task<bool> LibraryMaintenanceService::removeStoredResults(QString assetId) {
    // Both deletions run before either result is looked at, so a failed text deletion does not
    // keep the visual vectors from being tried.
    const bool textDeleted = co_await m_services.vectors->deleteTextEmbedding(assetId);
    const bool visualDeleted = co_await m_services.vectors->deleteVisualEmbedding(assetId);
    if (!textDeleted || !visualDeleted) co_return false;
    co_await m_services.textRecognition->removeCachedText(assetId);
    co_await m_services.queries->removeCachedInfo(assetId);
    co_return true;
}

// Writes no tombstone, so retryPendingIndexDeletions does not pick up a failure here; the caller
// learns of it from the false result.
QCoro::Task<bool> LibraryMaintenanceService::discardProcessingResults(QString assetId) {
    if (!co_await removeStoredResults(assetId)) {
        logMaintenanceError(QStringLiteral("Could not remove the stored vectors of %1").arg(assetId));
        co_return false;
    }
    try {
        co_await m_cache.purgeProcessingResults(assetId);
    } catch (const std::exception& error) {
        logMaintenanceError(QStringLiteral("Could not remove the stored results of %1: %2").arg(assetId, describe(error)));
        co_return false;
    }
    co_return true;
}

// Expects the tombstone to be stored already: purgeRemovedAsset and cleanupRemovedAssetIDs mark it
// first, and retryPendingIndexDeletions passes ids read from the tombstones.
QCoro::Task<bool> LibraryMaintenanceService::purgeAssetFromIndexes(QString assetId) {
    if (!co_await removeStoredResults(assetId)) {
        logMaintenanceError(QStringLiteral("Index cleanup incomplete for %1; deletion tombstone retained for retry").arg(assetId));
        co_return false;
    }
    co_await m_services.captureContext->removeContext(assetId);
    try {
        // Has to stay last, because this purge also deletes the tombstone. Run earlier, it would
        // leave nothing to retry from if a later step failed.
        co_await m_cache.purgeAssetData(assetId);
    } catch (const std::exception& error) {
        logMaintenanceError(QStringLiteral("SQLite cleanup incomplete for %1; deletion tombstone retained: %2").arg(assetId, describe(error)));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> LibraryMaintenanceService::purgeRemovedAsset(QString assetId) {
    try {
        // Nothing is deleted unless the marker is stored first; otherwise a removal that stopped
        // half-way would leave no record of itself.
        co_await m_cache.markPendingIndexDeletion(assetId);
    } catch (const std::exception& error) {
        logMaintenanceError(QStringLiteral("Could not persist index-deletion tombstone for %1: %2").arg(assetId, describe(error)));
        co_return false;
    }
    co_return co_await purgeAssetFromIndexes(assetId);
}

// Only marks the ids. Their data stays until a purge runs, for instance through
// retryPendingIndexDeletions.
QCoro::Task<bool> LibraryMaintenanceService::persistIndexDeletionTombstones(QSet<QString> assetIds) {
    try {
        co_await m_cache.markPendingIndexDeletions(std::move(assetIds));
    } catch (const std::exception& error) {
        logMaintenanceError(QStringLiteral("Could not persist index-deletion tombstones: ") + describe(error));
        co_return false;
    }
    co_return true;
}

QCoro::Task<> LibraryMaintenanceService::cleanupRemovedAssetIDs(QSet<QString> assetIds) {
    if (assetIds.isEmpty()) co_return;
    // Whatever ends the run, no waiter is left behind.
    struct Removals {
        LibraryMaintenanceService& service;
        // Holds just the ids this run has not finished, since finish() takes its entry out. After
        // a complete loop the destructor has nothing left to do; after an early end it releases
        // the waiters of the rest.
        QHash<QString, std::shared_ptr<SharedResult<void>>> running;
        ~Removals() {
            for (auto it = running.cbegin(); it != running.cend(); ++it) service.finishRemoval(it.key(), it.value());
        }
        void finish(const QString& assetId) { service.finishRemoval(assetId, running.take(assetId)); }
    } removals{*this, {}};
    // Every id is registered before the first co_await. Were each registered on its turn, a caller
    // asking removalsPending meanwhile would miss the ids further down the set.
    for (const QString& assetId : std::as_const(assetIds)) {
        const auto removal = std::make_shared<SharedResult<void>>();
        removals.running.insert(assetId, removal);
        // Replaces the entry of an earlier run that is still busy with the same id; finishRemoval
        // allows for this.
        m_removals.insert(assetId, removal);
    }
    const qsizetype count = assetIds.size();
    logMaintenanceInfo(QStringLiteral("🗄️ Database cleanup: Processing %1 assets across processing, embedding, and fingerprint stores").arg(count));
    qsizetype position = 0;
    qsizetype retained = 0;
    for (const QString& assetId : std::as_const(assetIds)) {
        ++position;
        logMaintenanceInfo(QStringLiteral("🗑️ [%1/%2] Cleaning asset: %3").arg(position).arg(count).arg(assetId));
        bool tombstoned = true;
        try {
            co_await m_cache.markPendingIndexDeletion(assetId);
        } catch (const std::exception& error) {
            logMaintenanceError(QStringLiteral("Could not persist index-deletion tombstone for %1: %2").arg(assetId, describe(error)));
            tombstoned = false;
        }
        // Without a tombstone the purge is skipped by the short circuit. Either failure counts the
        // asset as retained, and the loop goes on to the next id.
        if (!tombstoned || !(co_await purgeAssetFromIndexes(assetId))) ++retained;
        // Reached after a failed purge too, so a waiter is released once the attempt is over, not
        // only when the data is gone.
        removals.finish(assetId);
    }
    if (retained > 0) {
        logMaintenanceError(QStringLiteral("Database cleanup incomplete: %1 of %2 asset(s) retained durable retry markers").arg(retained).arg(count));
    } else {
        logMaintenanceInfo(QStringLiteral("✅ Database cleanup completed: %1 assets removed from OCR, context, query, text embeddings, "
                               "SigLIP 2 embeddings, and fingerprint mappings")
                    .arg(count));
    }
    // By now every id is finished, so nobody in removalsFinished is kept waiting for the vacuum.
    co_await m_cache.incrementalVacuum();
}

void LibraryMaintenanceService::finishRemoval(const QString& assetId, const std::shared_ptr<SharedResult<void>>& removal) {
    // Drops the entry only if it is still this run's. If run A and then run B register the same
    // id, the entry is B's; A's end leaves it in place, and the id stays pending until B ends.
    if (m_removals.value(assetId) == removal) m_removals.remove(assetId);
    // Set after the entry is gone, so a resumed waiter that looks again finds no entry or a newer
    // run's, never this finished one.
    removal->setValue();
}

QSet<QString> LibraryMaintenanceService::removalsPending(const QSet<QString>& assetIds) const {
    QSet<QString> pending;
    for (const QString& assetId : assetIds) {
        if (m_removals.contains(assetId)) pending.insert(assetId);
    }
    return pending;
}

QCoro::Task<> LibraryMaintenanceService::removalsFinished(QSet<QString> assetIds) {
    // Ids are waited for one after another, and one without an entry costs no wait. The loop's own
    // shared_ptr keeps the removal alive after finishRemoval has dropped it from m_removals.
    for (const QString& assetId : std::as_const(assetIds)) {
        // A later run may have taken the id up meanwhile: its removal is waited for too.
        while (const std::shared_ptr<SharedResult<void>> removal = m_removals.value(assetId)) co_await removal->result();
    }
}

QCoro::Task<> LibraryMaintenanceService::cleanupMissingFolderCache(QString folderPath, QStringList survivingFolderPaths) {
    const QString prefix = assetIdPrefix(folderPath);
    QStringList survivingPrefixes;
    for (const QString& path : std::as_const(survivingFolderPaths)) survivingPrefixes.append(assetIdPrefix(path));
    logMaintenanceInfo(QStringLiteral("🧹 Watched folder missing on disk — scanning cache for orphaned asset IDs under ") + prefix);
    QSet<QString> candidates;
    try {
        candidates = co_await m_cache.readAssetIdsMatching(prefix);
    } catch (const std::exception& error) {
        logMaintenanceError(QStringLiteral("🧹 Failed to enumerate orphaned cache entries for %1: %2").arg(prefix, describe(error)));
        // Without a candidate list nothing is removed, and no tombstone is written either.
        co_return;
    }
    if (candidates.isEmpty()) {
        logMaintenanceInfo(QStringLiteral("🧹 No orphaned cache entries found for missing folder ") + prefix);
        co_return;
    }
    QSet<QString> orphaned;
    for (const QString& id : std::as_const(candidates)) {
        // Watched folders may nest. With "/a/Shots/" missing and "/a/Shots/Work/" surviving,
        // "/a/Shots/Work/1.png" is kept and "/a/Shots/2.png" is orphaned; a surviving "/a/" would
        // keep both.
        const bool owned = std::any_of(survivingPrefixes.cbegin(), survivingPrefixes.cend(),
                                       [&](const QString& surviving) { return id.startsWith(surviving, Qt::CaseSensitive); });
        if (!owned) orphaned.insert(id);
    }
    if (orphaned.isEmpty()) {
        logMaintenanceInfo(QStringLiteral("🧹 All cached asset IDs under missing folder %1 are still owned by surviving sources").arg(prefix));
        co_return;
    }
    logMaintenanceInfo(QStringLiteral("🧹 Found %1 uniquely orphaned cache entries for missing folder %2, cleaning").arg(orphaned.size()).arg(prefix));
    co_await cleanupRemovedAssetIDs(std::move(orphaned));
}

QCoro::Task<std::optional<QSet<QString>>> LibraryMaintenanceService::retryPendingIndexDeletions() {
    QSet<QString> pending;
    try {
        pending = co_await m_cache.readPendingIndexDeletions();
    } catch (const std::exception& error) {
        logMaintenanceError(QStringLiteral("Could not load pending index deletions: ") + describe(error));
        co_return std::nullopt;
    }
    // The single results are ignored because the second read shows what is left, including
    // tombstones added while this loop was suspended. An empty set then means nothing is pending,
    // unlike nullopt.
    for (const QString& assetId : std::as_const(pending)) co_await purgeAssetFromIndexes(assetId);
    try {
        co_return co_await m_cache.readPendingIndexDeletions();
    } catch (const std::exception& error) {
        logMaintenanceError(QStringLiteral("Could not reload pending index deletions: ") + describe(error));
        co_return std::nullopt;
    }
}

} // namespace glimmerdeck::library
