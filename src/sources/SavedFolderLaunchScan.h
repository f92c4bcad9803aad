#pragma once

#include "core/CancellationToken.h"
#include "core/SharedResult.h"
#include "library/ScreenshotSourceSet.h"

#include <QHash>
#include <QList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>

namespace glimmerdeck::sources {

// The one walk over all saved folders at launch: every screenshot file found and the complete
// counts of the folders and of the watched folders nested in them. Maps are keyed by folderKey.
struct SavedFolderLaunchScan {
    QList<QUrl> folders;                      // as asked for
    library::ScreenshotSourceSet assets{};    // folders in the given order, each file once
    QHash<QUrl, int> completeFolderCounts;    // only folders whose count is complete
    QHash<QUrl, QUuid> watcherGenerations;    // the snapshot the scan was started with
    bool isCancelled = false;                 // then assets and counts are empty

    // The record of a cancelled or superseded scan: nothing found, folders and snapshot kept.
    static SavedFolderLaunchScan cancelled(QList<QUrl> folders, QHash<QUrl, QUuid> watcherGenerations);
};

// Scans the folders (each spelling of one folder once) on the shared pool, without cutoff. A folder
// whose scan completes gets its count, and every snapshot folder within it that has no count yet
// gets the number of its files among them; a count, once stored, is never overwritten. Cancellation
// between folders or at the end gives the cancelled record.
QCoro::Task<SavedFolderLaunchScan> scanSavedFolders(QList<QUrl> folders, QHash<QUrl, QUuid> watcherGenerations,
                                                    CancellationToken token);

// The same walk for a first page only: per folder just the `limit` newest files within `scopeFolder`
// (all when none), and counts of the saved folders themselves. Enough for the newest page of any
// scope, long before the whole scan is built.
QCoro::Task<SavedFolderLaunchScan> scanSavedFoldersNewest(QList<QUrl> folders, QHash<QUrl, QUuid> watcherGenerations,
                                                          std::optional<QUrl> scopeFolder, int limit,
                                                          CancellationToken token);
// The walk's newest files, on its pool thread before its result is given.
using NewestFilesFound = std::function<void(const library::ScreenshotSourceSet& newest)>;
// The same walk begun on the pool at once, for callers that take its result later; `found`, when
// given, sees the files of a walk that was not cancelled.
std::shared_ptr<SharedResult<SavedFolderLaunchScan>> beginScanSavedFoldersNewest(QList<QUrl> folders,
                                                                             QHash<QUrl, QUuid> watcherGenerations,
                                                                             std::optional<QUrl> scopeFolder, int limit,
                                                                             CancellationToken token,
                                                                             NewestFilesFound found = {});

} // namespace glimmerdeck::sources
