/*
 * Turns a file path into bookmark bytes and back through platform::FolderBookmark: create()
 * demands a file that exists now, while resolve() only decodes the data and reports whether it
 * looks stale.
 */
#include "assistant/ConfigurationFileBookmark.h"

#include "platform/folderwatch/FolderBookmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace glimmerdeck::assistant {

QByteArray ConfigurationFileBookmark::create(const QString& filePath) {
    if (filePath.isEmpty() || !QDir::isAbsolutePath(filePath)) {
        throw platform::FolderBookmarkError(QStringLiteral("A file bookmark needs an absolute path."));
    }
    // stat() follows symbolic links, so the device and inode belong to the target, the same file
    // that the canonical path below names.
    struct stat status {};
    if (::stat(QFile::encodeName(filePath).constData(), &status) != 0) {
        throw platform::FolderBookmarkError(
            QStringLiteral("The file cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    const QString canonical = QFileInfo(filePath).canonicalFilePath();
    // canonicalFilePath() is empty when the file does not exist, which can still happen here if it
    // vanished after stat().
    if (canonical.isEmpty()) throw platform::FolderBookmarkError(QStringLiteral("The file's path cannot be resolved."));
    const platform::FolderBookmark bookmark{canonical, static_cast<std::uint64_t>(status.st_dev),
                                            static_cast<std::uint64_t>(status.st_ino), true};
    return bookmark.encode();
}

ConfigurationFileBookmark::Resolved ConfigurationFileBookmark::resolve(const QByteArray& data) {
    const platform::FolderBookmark bookmark = platform::FolderBookmark::decode(data);
    return {bookmark.path, bookmark.isStale()};
}

} // namespace glimmerdeck::assistant
