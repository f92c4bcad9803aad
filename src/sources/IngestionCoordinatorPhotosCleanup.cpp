/*
 * Deletes the stored data of Photos items some time after their import was switched off. It is a
 * static coroutine whose parameters hold all it works with: it waits, writes tombstones for the
 * whole batch, purges the ids one by one and finally clears the Photos data in the store. A cancel
 * is noticed after the wait and before each id, but no longer once the loop is done. Failing to
 * write the batch ends the run, while a failure on one id is only counted.
 */
#include "sources/IngestionCoordinator.h"

#include "core/GlimmerdeckError.h"
#include "library/LibraryMaintenanceService.h"
#include "library/SQLiteCacheService.h"
#include "library/SQLiteError.h"
#include "logging/AppLogger.h"

namespace glimmerdeck::sources {

namespace {

using LoggingConfig::Category;
using LoggingConfig::LogLevel;

void logDebug(const QString& message) { AppLogger::debug(message, Category::appLifecycle); }

// Throwing for a null store sends a missing database down the same catch blocks as a failing one,
// so callers need no separate test.
library::SQLiteCacheService& requireStore(const std::shared_ptr<library::SQLiteCacheService>& store) {
    if (!store) throw library::SQLiteError(library::SQLiteError::Code::cannotOpenDatabase);
    return *store;
}

} // namespace

// Every index entry leaves only behind a durable tombstone: the batch first, then each id's own
// tombstone right before its purge. What could not be purged keeps its tombstone, which the maintenance
// service retries, and is counted as left for retry rather than as removed.
QCoro::Task<> IngestionCoordinator::runPhotosDisableCleanup(QSet<QString> ids, PhotosCleanupServices services,
                                                            CancellationToken token) {
    logDebug(QStringLiteral("Cleanup scheduled -- waiting 10s grace period before deleting cached data"));
    try {
        auto waiting = services.clock->sleep(photosCleanupGracePeriod, token);
        co_await std::move(waiting);
    } catch (const CancellationError&) {
        // Photos import came back on: the check below ends the clean-up.
    }
    // The token decides, not the exception: this also stops the run when the cancel arrives just
    // as the wait ends normally.
    if (token.isCancelled()) {
        logDebug(QStringLiteral("Cleanup cancelled during grace period -- data preserved"));
        co_return;
    }

    // With no ids there is nothing to tombstone, and the run goes straight to clearing the store.
    if (!ids.isEmpty()) {
        // Stays false without a maintenance service, so such a run ends below before anything is
        // deleted. That is also why the loop can use the service without testing it again.
        bool tombstoned = false;
        if (services.maintenance) {
            auto persisting = services.maintenance->persistIndexDeletionTombstones(ids);
            tombstoned = co_await std::move(persisting);
        }
        if (!tombstoned) {
            AppLogger::log(LogLevel::error,
                           QStringLiteral("Aborted Photos cleanup because deletion tombstones could not be persisted"),
                           Category::library);
            co_return;
        }
        qsizetype removed = 0;
        qsizetype leftForRetry = 0;
        // A cancel during one id's purge lets that purge finish, then ends the run before the next
        // id and before the store is cleared. as_const keeps the loop from detaching the shared
        // set into a copy.
        for (const QString& id : std::as_const(ids)) {
            if (token.isCancelled()) {
                logDebug(QStringLiteral("Cleanup cancelled mid-cleanup -- some data preserved"));
                co_return;
            }
            try {
                auto marking = requireStore(services.store).markPendingIndexDeletion(id);
                co_await std::move(marking);
            } catch (const std::exception& error) {
                AppLogger::log(LogLevel::error,
                               QStringLiteral("Could not persist index-deletion tombstone for %1: %2").arg(id, describe(error)),
                               Category::appLifecycle);
                ++leftForRetry;
                // Skips the purge, because this id has no tombstone of its own. Of ten ids with
                // one failed marking and two failed purges, seven count as removed and three as
                // left for retry.
                continue;
            }
            auto purging = services.maintenance->purgeAssetFromIndexes(id);
            if (co_await std::move(purging)) {
                ++removed;
            } else {
                ++leftForRetry;
            }
        }
        logDebug(QStringLiteral("Removed %1 Photos embeddings (text-embedding + SigLIP 2) from search index").arg(removed));
        if (leftForRetry > 0) {
            AppLogger::warning(QStringLiteral("%1 Photos index clean-ups left for retry").arg(leftForRetry),
                               Category::appLifecycle);
        }
    }

    // Reached even when some ids were left for retry. A failure to clear is logged and followed by
    // the warning below instead of leaving the coroutine as an exception.
    bool cleared = true;
    try {
        auto clearing = requireStore(services.store).clearPhotosAssetData();
        co_await std::move(clearing);
    } catch (const std::exception& error) {
        cleared = false;
        AppLogger::log(LogLevel::error,
                       QStringLiteral("Failed to clear Photos asset data while disabling iCloud Photos: ") + describe(error),
                       Category::library);
    }
    if (!cleared) {
        AppLogger::warning(QStringLiteral("Photos cached data was left in place by the disable cleanup"), Category::appLifecycle);
    }
    logDebug(QStringLiteral("Completed iCloud disable cleanup task"));
}

} // namespace glimmerdeck::sources
