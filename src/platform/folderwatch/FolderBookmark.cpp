/*
 * A bookmark is made from a path by scoped or plain, or read back by decode; each way checks that
 * the path is absolute and throws rather than return a half-filled value. The device and inode
 * count only when isScoped is set, and are 0 otherwise. encode and decode carry that flag as the
 * presence of both identity keys, and isStale compares the stored identity with the disk.
 */
#include "platform/folderwatch/FolderBookmark.h"

#include "core/FileNameCodec.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace glimmerdeck::platform {
namespace {

const QString kPath = QStringLiteral("path");
const QString kDevice = QStringLiteral("dev");
const QString kInode = QStringLiteral("ino");

void requireAbsolute(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        throw FolderBookmarkError(QStringLiteral("A folder bookmark needs an absolute path."));
    }
}

// JSON numbers are doubles: identities travel as decimal text so no bit is lost.
std::uint64_t readNumber(const QJsonObject& object, const QString& key) {
    // A JSON number yields an empty string here and is refused, so only text is accepted. As a
    // double, 9007199254740993 would come back as 9007199254740992.
    bool ok = false;
    const std::uint64_t value = object.value(key).toString().toULongLong(&ok);
    if (!ok) throw FolderBookmarkError(QStringLiteral("The folder bookmark's \"%1\" is missing or not a number.").arg(key));
    return value;
}

} // namespace

FolderBookmark FolderBookmark::scoped(const QString& folderPath) {
    requireAbsolute(folderPath);
    struct stat status {};
    // stat follows links, so the identity is that of the target folder, in line with the canonical
    // path stored beside it.
    if (::stat(encodeFileName(folderPath).constData(), &status) != 0) {
        throw FolderBookmarkError(QStringLiteral("The folder cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (!S_ISDIR(status.st_mode)) throw FolderBookmarkError(QStringLiteral("The path is not a folder."));
    const QString canonical = QDir(folderPath).canonicalPath();
    if (canonical.isEmpty()) throw FolderBookmarkError(QStringLiteral("The folder's path cannot be resolved."));
    return {canonical, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), true};
}

FolderBookmark FolderBookmark::plain(const QString& folderPath) {
    requireAbsolute(folderPath);
    struct stat status {};
    // Only a path that is found and is no folder is refused; when stat fails, for whatever reason,
    // the path is accepted.
    if (::stat(encodeFileName(folderPath).constData(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        throw FolderBookmarkError(QStringLiteral("The path is not a folder."));
    }
    return {QDir::cleanPath(folderPath), 0, 0, false};
}

bool FolderBookmark::isStale() const {
    struct stat status {};
    // Plain bookmarks have no identity to compare, so they are never stale.
    if (!isScoped || ::stat(encodeFileName(path).constData(), &status) != 0) return false;
    // Both numbers are needed: an inode number is unique only within its device.
    return static_cast<std::uint64_t>(status.st_dev) != device || static_cast<std::uint64_t>(status.st_ino) != inode;
}

QByteArray FolderBookmark::encode() const {
    QJsonObject object{{kPath, path}};
    if (isScoped) {
        object.insert(kDevice, QString::number(device));
        object.insert(kInode, QString::number(inode));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

FolderBookmark FolderBookmark::decode(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw FolderBookmarkError(QStringLiteral("The folder bookmark is not readable."));
    }
    const QJsonObject object = document.object();
    const QString path = object.value(kPath).toString();
    // A missing or non-text path reads as empty and is refused here.
    requireAbsolute(path);
    const bool hasDevice = object.contains(kDevice);
    // Both keys or neither: one alone could not be compared in isStale, nor be taken for a plain
    // bookmark.
    if (hasDevice != object.contains(kInode)) {
        throw FolderBookmarkError(QStringLiteral("The folder bookmark has half an identity."));
    }
    if (!hasDevice) return {path, 0, 0, false};
    return {path, readNumber(object, kDevice), readNumber(object, kInode), true};
}

} // namespace glimmerdeck::platform
