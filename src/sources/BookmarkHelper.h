#pragma once

#include <QByteArray>
#include <QUrl>

namespace glimmerdeck::sources {

// Bookmark data for a folder the user chose, to be stored by the caller and resolved at a later
// launch: a scoped bookmark when the folder allows one, else a plain one.
//
// Resolving needs no options here: the two attempts a caller makes (scoped, then plain) read the same
// data the same way, so one resolution stands for both.
class BookmarkHelper {
public:
    BookmarkHelper() = delete;

    // Throws platform::FolderBookmarkError (the plain attempt's) when neither bookmark can be made.
    // Logs which kind it made with the folder's stable token; never the path.
    static QByteArray folderBookmarkData(const QUrl& folder);

    struct Resolved {
        QUrl folder; // a folder URL (ending in "/"); nothing need exist there
        bool isStale = false;
    };
    // The folder stored data names now. Throws platform::FolderBookmarkError for data that is no bookmark.
    static Resolved resolve(const QByteArray& data);
};

} // namespace glimmerdeck::sources
