#pragma once

#include "core/Settings.h"
#include "sources/BookmarkHelper.h"
#include "sources/FolderKey.h"
#include "sources/ScreenshotLibrary.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <QUuid>

namespace glimmerdeck::sources::rigs {

// Saved folders as restoring them leaves them: their bookmarks stored where the next restore reads
// them, the library's list set, and a watcher generation for each folder that has none yet (a
// running watcher keeps its own).
inline void saveFolders(ScreenshotLibrary& library, Settings& settings, const QList<QUrl>& folders) {
    QList<QByteArray> bookmarks;
    for (const QUrl& folder : folders) bookmarks << BookmarkHelper::folderBookmarkData(folder);
    settings.setDataList(ScreenshotLibrary::savedFolderBookmarksKey, bookmarks);
    library.setSavedFolders(folders);
    QHash<QUrl, QUuid>& generations = library.folderImportCoordinator().watcherGenerations;
    for (const QUrl& folder : folders) {
        if (!generations.contains(folderKey(folder))) generations.insert(folderKey(folder), QUuid::createUuid());
    }
}

} // namespace glimmerdeck::sources::rigs
