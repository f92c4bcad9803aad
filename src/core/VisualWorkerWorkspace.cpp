/*
 * Creates worker folders that only their owner can enter, and deletes folder trees relative to
 * open directory descriptors. Each entry is examined without following links before it is deleted.
 * Creation throws on failure, while removal quietly skips what it cannot open or examine. remove()
 * and the stale sweep differ only in how they choose a folder; both leave the deletion to
 * removeEntry().
 */
#include "core/VisualWorkerWorkspace.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerdeck {

namespace {

// Removes the entry `name` of the folder open as `parentFd`, descending into real folders only.
void removeEntry(int parentFd, const char* name) {
    struct stat st {};
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(parentFd, name, 0);
        return;
    }
    // O_NOFOLLOW makes this fail if the folder was replaced by a link after the fstatat above.
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    // On success the stream owns fd and closedir() closes it; only after a failure must it be
    // closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // fd stays open during the descent, so each nested level holds one more descriptor.
        removeEntry(fd, entry->d_name);
    }
    ::closedir(dir);
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

} // namespace

QString VisualWorkerWorkspace::makeWorkspacePath(const AppPaths& paths) {
    return paths.privateTempDir() + QLatin1Char('/') + QLatin1String(namePrefix) +
           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void VisualWorkerWorkspace::create(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0) {
        // Saved first, since building the message may change errno.
        const int error = errno;
        throw VisualWorkerWorkspaceError(QStringLiteral("The worker workspace %1 cannot be created: %2")
                                             .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    // mkdir honours the umask, which may take owner bits away; the folder is ours and new, so set it.
    if (::chmod(native.constData(), 0700) != 0) {
        // Saved before rmdir, which may overwrite it; rmdir takes the new folder back, so a failed
        // call leaves none behind.
        const int error = errno;
        ::rmdir(native.constData());
        throw VisualWorkerWorkspaceError(QStringLiteral("The worker workspace %1 cannot be made private: %2")
                                             .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
}

void VisualWorkerWorkspace::remove(const QString& path) {
    const QFileInfo info(path);
    const int parentFd = ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return;
    struct stat st {};
    // A path ending in a slash has an empty file name, for which fstatat fails, so nothing is
    // removed.
    const QByteArray name = QFile::encodeName(info.fileName());
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        removeEntry(parentFd, name.constData());
    }
    ::close(parentFd);
}

void VisualWorkerWorkspace::removeStaleWorkerWorkspaces(const QString& tempRoot, const QDateTime& now) {
    const int rootFd = ::open(QFile::encodeName(tempRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return;
    DIR* dir = ::fdopendir(rootFd);
    if (!dir) {
        ::close(rootFd);
        return;
    }
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const std::size_t prefixLength = std::strlen(namePrefix);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' || std::strncmp(name, namePrefix, prefixLength) != 0) continue;
        struct stat st {};
        if (::fstatat(rootFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        // Seconds and nanoseconds become whole milliseconds: 5 s and 250,000,000 ns give 5250.
        const qint64 modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        // The limit is 3,600,000 ms: a folder 3,599,999 ms old stays and one of exactly 3,600,000
        // ms goes. A modification time later than now gives a negative age, so that folder stays
        // too.
        if (nowMs - modifiedMs < staleAfterSeconds * 1000) continue;
        removeEntry(rootFd, name);
    }
    ::closedir(dir);
}

} // namespace glimmerdeck
