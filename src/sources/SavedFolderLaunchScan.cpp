/*
 * Walks the saved folders on the pool and gathers files and counts into one record. Two walks, a
 * full one and one for the newest files, share the same loop over folders, which handles
 * duplicates, folder access and cancellation and passes each folder to a callback that fills the
 * record. The entry points wrap a walk either as an awaited task or as a shared result that can be
 * picked up later. Cancellation comes back as an ordinary record with its flag set, so callers
 * must check that flag before they read empty counts as empty folders.
 */
#include "sources/SavedFolderLaunchScan.h"

#include "core/AsyncKit.h"
#include "library/CanonicalFileURL.h"
#include "platform/folderwatch/SecurityScopedAccess.h"
#include "sources/DesktopScreenshotScanner.h"
#include "sources/FolderKey.h"

#include <QSet>

namespace glimmerdeck::sources {

// Assets and counts keep their empty defaults, so nothing from a half-finished walk can pass for a
// result.
SavedFolderLaunchScan SavedFolderLaunchScan::cancelled(QList<QUrl> folders, QHash<QUrl, QUuid> watcherGenerations) {
    SavedFolderLaunchScan scan;
    scan.folders = std::move(folders);
    scan.watcherGenerations = std::move(watcherGenerations);
    scan.isCancelled = true;
    return scan;
}

namespace {

// Calls `scanFolder(folder, key)` once per folder key, in the given order, with the folder's access
// held; false when the token stopped the walk.
template <typename ScanFolder> bool eachFolderOnce(const QList<QUrl>& folders, const CancellationToken& token, ScanFolder&& scanFolder) {
    QSet<QUrl> seen;
    for (const QUrl& folder : folders) {
        // Checked before the folder is marked or its access opened, so a stopped walk touches no
        // further folder.
        if (token.isCancelled()) return false;
        const QUrl key = folderKey(folder);
        // Two spellings with the same key count as one folder; the first spelling is the one
        // scanned.
        if (seen.contains(key)) continue;
        seen.insert(key);
        // Held for this iteration, so access spans the whole callback and ends before the next
        // folder starts.
        const platform::SecurityScopedAccess::Held access(folder.toLocalFile());
        scanFolder(folder, key);
    }
    // A token cancelled during the last folder is seen here; the loop itself would end without
    // noticing.
    return !token.isCancelled();
}

SavedFolderLaunchScan scanNow(const QList<QUrl>& folders, const QHash<QUrl, QUuid>& generations,
                              const CancellationToken& token) {
    const DesktopScreenshotScanner scanner;
    SavedFolderLaunchScan scan;
    scan.folders = folders;
    scan.watcherGenerations = generations;
    const bool finished = eachFolderOnce(folders, token, [&](const QUrl& folder, const QUrl& key) {
        const DesktopScreenshotScanner::ScanResult result = scanner.scanFolder(folder, std::nullopt, token);
        // Files of an incomplete scan are kept too; just the count is withheld, because it would
        // be too low.
        for (const library::ScreenshotSource& source : result.sources) scan.assets.append(source);
        if (result.isComplete) {
            // The key may already have a count from a parent scanned earlier. With /a then /a/b,
            // both watched, and 3 of the 10 files of /a lying in /a/b, the first pass stores 10
            // and 3, and the pass over /a/b leaves the 3 alone.
            if (!scan.completeFolderCounts.contains(key)) scan.completeFolderCounts.insert(key, int(result.sources.size()));
            // Keys and file ids are canonical already.
            for (auto it = generations.cbegin(); it != generations.cend(); ++it) {
                const QString nested = it.key().toLocalFile();
                if (scan.completeFolderCounts.contains(it.key()) ||
                    !DesktopScreenshotScanner::isPathWithinFolder(nested, key.toLocalFile())) {
                    continue;
                }
                // A nested folder without files is stored as 0, which tells a known empty folder
                // from one with no entry.
                int within = 0;
                for (const library::ScreenshotSource& source : result.sources) {
                    // A source that is not a custom asset gives null here and is not counted.
                    const library::CustomAsset* file = source.customAsset();
                    if (file && DesktopScreenshotScanner::isPathWithinFolder(file->id, nested)) ++within;
                }
                scan.completeFolderCounts.insert(it.key(), within);
            }
        }
    });
    if (!finished) return SavedFolderLaunchScan::cancelled(folders, generations);
    return scan;
}

SavedFolderLaunchScan scanNewestNow(const QList<QUrl>& folders, const QHash<QUrl, QUuid>& generations,
                                    const std::optional<QUrl>& scopeFolder, int limit, const CancellationToken& token) {
    const DesktopScreenshotScanner scanner;
    // Made canonical once, before the walk, because the filter below compares plain paths.
    const std::optional<QString> scope =
        scopeFolder ? std::optional(library::canonicalFilePath(scopeFolder->toLocalFile())) : std::nullopt;
    const auto inScope = [&scope](const QString& folderPath) {
        return !scope || DesktopScreenshotScanner::isPathWithinFolder(folderPath, *scope);
    };
    SavedFolderLaunchScan scan;
    scan.folders = folders;
    scan.watcherGenerations = generations;
    const bool finished = eachFolderOnce(folders, token, [&](const QUrl& folder, const QUrl& key) {
        const auto result = scanner.scanNewest(folder, limit, inScope, token);
        for (const library::ScreenshotSource& source : result.sources) scan.assets.append(source);
        // The count comes from the scanner and not from the size of the sources, which the limit
        // caps.
        if (result.isComplete && !scan.completeFolderCounts.contains(key)) scan.completeFolderCounts.insert(key, result.count);
    });
    if (!finished) return SavedFolderLaunchScan::cancelled(folders, generations);
    return scan;
}

} // namespace

std::shared_ptr<SharedResult<SavedFolderLaunchScan>> beginScanSavedFoldersNewest(QList<QUrl> folders,
                                                                             QHash<QUrl, QUuid> watcherGenerations,
                                                                             std::optional<QUrl> scopeFolder, int limit,
                                                                             CancellationToken token, NewestFilesFound found) {
    // Shared by the caller and the job, so the job can still store its outcome after the caller
    // has let go.
    auto result = std::make_shared<SharedResult<SavedFolderLaunchScan>>();
    Executor::pool().post([result, folders = std::move(folders), generations = std::move(watcherGenerations),
                           scopeFolder = std::move(scopeFolder), limit, token = std::move(token), found = std::move(found)] {
        try {
            SavedFolderLaunchScan scan = scanNewestNow(folders, generations, scopeFolder, limit, token);
            // Must come before setValue, which moves the scan away. The token is asked again
            // because it may be cancelled after the walk has finished; the callback is then
            // skipped, though the finished scan is still handed over.
            if (found && !scan.isCancelled && !token.isCancelled()) found(scan.assets);
            result->setValue(std::move(scan));
        } catch (...) {
            // Also catches what the callback throws, so whoever awaits the result gets the error
            // instead of waiting for a value that never comes.
            result->setError(std::current_exception());
        }
    });
    return result;
}

QCoro::Task<SavedFolderLaunchScan> scanSavedFoldersNewest(QList<QUrl> folders, QHash<QUrl, QUuid> watcherGenerations,
                                                          std::optional<QUrl> scopeFolder, int limit,
                                                          CancellationToken token) {
    const auto walking = beginScanSavedFoldersNewest(std::move(folders), std::move(watcherGenerations),
                                                     std::move(scopeFolder), limit, std::move(token));
    co_return co_await walking->result();
}

QCoro::Task<SavedFolderLaunchScan> scanSavedFolders(QList<QUrl> folders, QHash<QUrl, QUuid> watcherGenerations,
                                                    CancellationToken token) {
    // The job owns its lists and token, so nothing on the pool thread refers to this coroutine's
    // parameters.
    auto scanning = runOn(Executor::pool(), [folders = std::move(folders), generations = std::move(watcherGenerations),
                                             token = std::move(token)] { return scanNow(folders, generations, token); });
    co_return co_await std::move(scanning);
}

} // namespace glimmerdeck::sources
