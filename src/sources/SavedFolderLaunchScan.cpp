#include "sources/SavedFolderLaunchScan.h"

#include "core/AsyncKit.h"
#include "platform/folderwatch/SecurityScopedAccess.h"
#include "sources/DesktopScreenshotScanner.h"
#include "sources/FolderKey.h"

#include <QSet>

namespace glimmerdeck::sources {

SavedFolderLaunchScan SavedFolderLaunchScan::cancelled(QList<QUrl> folders, QHash<QUrl, QUuid> watcherGenerations) {
    SavedFolderLaunchScan scan;
    scan.folders = std::move(folders);
    scan.watcherGenerations = std::move(watcherGenerations);
    scan.isCancelled = true;
    return scan;
}

namespace {

SavedFolderLaunchScan scanNow(const QList<QUrl>& folders, const QHash<QUrl, QUuid>& generations,
                              const CancellationToken& token) {
    const DesktopScreenshotScanner scanner;
    SavedFolderLaunchScan scan;
    scan.folders = folders;
    scan.watcherGenerations = generations;
    QSet<QUrl> seen;
    for (const QUrl& folder : folders) {
        if (token.isCancelled()) return SavedFolderLaunchScan::cancelled(folders, generations);
        const QUrl key = folderKey(folder);
        if (seen.contains(key)) continue;
        seen.insert(key);
        const platform::SecurityScopedAccess::Held access(folder.toLocalFile());
        const DesktopScreenshotScanner::ScanResult result = scanner.scanFolder(folder, std::nullopt, token);
        for (const library::ScreenshotSource& source : result.sources) scan.assets.append(source);
        if (result.isComplete) {
            if (!scan.completeFolderCounts.contains(key)) scan.completeFolderCounts.insert(key, int(result.sources.size()));
            // Keys and file ids are canonical already.
            for (auto it = generations.cbegin(); it != generations.cend(); ++it) {
                const QString nested = it.key().toLocalFile();
                if (scan.completeFolderCounts.contains(it.key()) ||
                    !DesktopScreenshotScanner::isPathWithinFolder(nested, key.toLocalFile())) {
                    continue;
                }
                int within = 0;
                for (const library::ScreenshotSource& source : result.sources) {
                    const library::CustomAsset* file = source.customAsset();
                    if (file && DesktopScreenshotScanner::isPathWithinFolder(file->id, nested)) ++within;
                }
                scan.completeFolderCounts.insert(it.key(), within);
            }
        }
    }
    if (token.isCancelled()) return SavedFolderLaunchScan::cancelled(folders, generations);
    return scan;
}

} // namespace

QCoro::Task<SavedFolderLaunchScan> scanSavedFolders(QList<QUrl> folders, QHash<QUrl, QUuid> watcherGenerations,
                                                    CancellationToken token) {
    auto scanning = runOn(Executor::pool(), [folders = std::move(folders), generations = std::move(watcherGenerations),
                                             token = std::move(token)] { return scanNow(folders, generations, token); });
    co_return co_await std::move(scanning);
}

} // namespace glimmerdeck::sources
