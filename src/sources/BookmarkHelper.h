#pragma once

#include <QByteArray>
#include <QUrl>

namespace glimmerdeck::sources {

// Bookmark data for a folder the user chose, to be stored by the caller and resolved at a later
// launch: a scoped bookmark when the folder allows one, else a plain one.
class BookmarkHelper {
public:
    BookmarkHelper() = delete;

    // Throws platform::FolderBookmarkError (the plain attempt's) when neither bookmark can be made.
    // Logs which kind it made with the folder's stable token; never the path.
    static QByteArray folderBookmarkData(const QUrl& folder);
};

} // namespace glimmerdeck::sources
