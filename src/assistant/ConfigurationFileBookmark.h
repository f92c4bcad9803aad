#pragma once

#include <QByteArray>
#include <QString>

namespace glimmerdeck::assistant {

// What the app keeps, in its settings, to find a client configuration file the user pointed to: the
// folder-bookmark codec (canonical path + device/inode) applied to a file. A file replaced by an
// atomic write gets a new inode, so its bookmark reads as stale until it is saved again.
class ConfigurationFileBookmark {
public:
    ConfigurationFileBookmark() = delete;

    // Of an existing file, symbolic links resolved. Throws platform::FolderBookmarkError when the path
    // is not absolute or names nothing readable.
    static QByteArray create(const QString& filePath);

    struct Resolved {
        QString path;
        bool isStale = false;
    };
    // The file stored data names now; nothing need exist there. Throws platform::FolderBookmarkError
    // for data that is no bookmark.
    static Resolved resolve(const QByteArray& data);
};

} // namespace glimmerdeck::assistant
