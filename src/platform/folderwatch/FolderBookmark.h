#pragma once

#include "core/GlimmerdeckError.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace glimmerdeck::platform {

class FolderBookmarkError : public GlimmerdeckError {
public:
    using GlimmerdeckError::GlimmerdeckError;
};

// What the app keeps to find a user-chosen folder again across launches. A scoped bookmark names
// the folder by its canonical path and its identity on disk (device and inode), so a caller can
// tell a folder moved or replaced since; a plain one names the cleaned absolute path alone.
// Encoded as compact JSON: {"path": …, "dev": …, "ino": …}, the last two for scoped bookmarks only.
struct FolderBookmark {
    QString path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool isScoped = false;

    // Of an existing folder (symbolic links resolved). Throws FolderBookmarkError when the path is
    // not absolute, cannot be read, or is no folder.
    static FolderBookmark scoped(const QString& folderPath);
    // Of an absolute path, which need not exist yet; throws FolderBookmarkError for a relative path
    // or one that names something other than a folder.
    static FolderBookmark plain(const QString& folderPath);

    // A scoped bookmark whose path now names another folder than the one bookmarked (moved away and
    // replaced). A path where nothing is found is not stale: the caller tells a missing folder apart.
    bool isStale() const;

    QByteArray encode() const;
    // Throws FolderBookmarkError for data that is no bookmark; nothing read is trusted unchecked.
    static FolderBookmark decode(const QByteArray& data);

    friend bool operator==(const FolderBookmark&, const FolderBookmark&) = default;
};

} // namespace glimmerdeck::platform
