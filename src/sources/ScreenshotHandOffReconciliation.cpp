/*
 * Takes the saved folders one after another through the same steps: read the cached ids below the
 * folder, list the folder, subtract the listed ids from the cached ones, and have the maintenance
 * service clean up the rest. The start launches one task that works on copies and shared pointers,
 * so it touches the hand-off again just once, at its end, through a weak pointer. A generation
 * counter, moved on by each cancel, tells the ending task whether the stored handle is still its
 * own. Cancellation is cooperative: the token is looked at between the steps.
 */
#include "sources/ScreenshotHandOff.h"

#include "core/AsyncKit.h"
#include "core/GlimmerdeckError.h"
#include "library/LibraryMaintenanceService.h"
#include "library/SQLiteCacheService.h"
#include "logging/AppLogger.h"
#include "sources/ScreenshotLibrary.h"

#include <QPointer>

namespace glimmerdeck::sources {

namespace {

void logLifecycle(LoggingConfig::LogLevel level, const QString& message) {
    AppLogger::log(level, message, LoggingConfig::Category::appLifecycle, level == LoggingConfig::LogLevel::error);
}

QCoro::Task<DesktopScreenshotScanner::ScanResult> scanOnPool(QUrl folder, CancellationToken token) {
    auto scanning = runOn(Executor::pool(), [folder, token] {
        return DesktopScreenshotScanner().scanFolder(folder, std::nullopt, token);
    });
    co_return co_await std::move(scanning);
}

} // namespace

void ScreenshotHandOff::startStartupFolderReconciliation() {
    const QList<QUrl> folders = m_library.savedFolders();
    // Cancelling comes before the early return below, so a start that finds no folders or lacks a
    // service still ends the running one.
    cancelStartupFolderReconciliation();
    // Read after the cancel, which moves the counter on; a number read before it would be out of
    // date at once, and the task would not clear its handle.
    const quint64 generation = m_startupFolderReconciliationGeneration;
    if (folders.isEmpty() || !m_dependencies.cache || !m_dependencies.maintenance) return;

    m_startupFolderReconciliationTask = TaskHandle::start(
        [self = QPointer<ScreenshotHandOff>(this), folders, generation, cache = m_dependencies.cache,
         maintenance = m_dependencies.maintenance,
         listFolder = m_dependencies.listFolder ? m_dependencies.listFolder : FolderListing(scanOnPool)](
            CancellationToken token) -> QCoro::Task<> {
            auto reconciling = reconcileStartupFolders(folders, cache, maintenance, listFolder, token);
            co_await std::move(reconciling);
            // For example, the first start gets generation 1, and a second one cancels it and gets
            // 2: when the first task ends it finds 2, not 1, and leaves the second task's handle
            // alone.
            if (self && self->m_startupFolderReconciliationGeneration == generation) {
                self->m_startupFolderReconciliationTask.reset();
            }
        });
}

void ScreenshotHandOff::cancelStartupFolderReconciliation() {
    if (m_startupFolderReconciliationTask) {
        m_startupFolderReconciliationTask->cancel();
        m_startupFolderReconciliationTask.reset();
    }
    ++m_startupFolderReconciliationGeneration;
}

QCoro::Task<> ScreenshotHandOff::reconcileStartupFolders(QList<QUrl> folders,
                                                         std::shared_ptr<library::SQLiteCacheService> cache,
                                                         std::shared_ptr<library::LibraryMaintenanceService> maintenance,
                                                         FolderListing listFolder, CancellationToken token) {
    for (const QUrl& folder : folders) {
        if (token.isCancelled()) co_return;
        const QString prefix = library::LibraryMaintenanceService::assetIdPrefix(folder.toLocalFile());
        // The cached ids are read before the folder is listed: a screenshot that arrives and is
        // processed while the listing runs has rows the read did not see, so they are never taken for
        // orphans.
        QSet<QString> cached;
        try {
            auto opening = cache->ensureInitialized();
            co_await std::move(opening);
            auto reading = cache->readAssetIdsMatching(prefix);
            cached = co_await std::move(reading);
        } catch (const std::exception& error) {
            logLifecycle(LoggingConfig::LogLevel::error, QStringLiteral("🧹 Startup reconciliation failed: ") + describe(error));
            continue;
        }
        if (token.isCancelled()) co_return;
        // Without cached rows there can be no orphans, so the folder need not be listed.
        if (cached.isEmpty()) continue;

        // Only a complete scan decides: a folder that cannot be read now, or whose walk failed part-way,
        // keeps all its rows.
        auto scanning = listFolder(folder, token);
        DesktopScreenshotScanner::ScanResult scan = co_await std::move(scanning);
        if (token.isCancelled()) co_return;
        if (!scan.isComplete) continue;
        // Both are a folder's worth: compared, and freed, on the pool.
        auto comparing = runOn(Executor::pool(), [cached = std::move(cached), scan = std::move(scan)]() mutable {
            // Moved out of the captures (hence the mutable lambda) into locals, both are destroyed
            // when the lambda returns, on the pool thread, and not with the closure.
            const QSet<QString> rows = std::move(cached);
            const DesktopScreenshotScanner::ScanResult listed = std::move(scan);
            QSet<QString> present;
            present.reserve(static_cast<qsizetype>(listed.sources.size()));
            for (const library::ScreenshotSource& source : listed.sources) present.insert(source.id());
            // With rows {a, b, c} and listed files {a, c, d} the result is {b}; d, listed but not
            // cached, plays no part.
            return rows - present;
        });
        const QSet<QString> orphans = co_await std::move(comparing);
        if (token.isCancelled()) co_return;
        if (orphans.isEmpty()) continue;
        logLifecycle(LoggingConfig::LogLevel::info,
                     QStringLiteral("🧹 Startup reconciliation: %1 orphaned cache entries").arg(orphans.size()));
        auto cleaning = maintenance->cleanupRemovedAssetIDs(orphans);
        co_await std::move(cleaning);
    }
}

} // namespace glimmerdeck::sources
