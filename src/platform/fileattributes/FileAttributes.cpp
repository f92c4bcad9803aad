/*
 * The three ways to name a file (path, descriptor, name within an open folder) all end in one
 * statx call, which fills FileAttributes from the reply. The time methods then work on that
 * snapshot and never touch the disk again. canonicalPath stands apart: it only turns a path into
 * its resolved form.
 */
#include "platform/fileattributes/FileAttributes.h"

#include "core/FileNameCodec.h"
#include "core/FileOriginTime.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace glimmerdeck::platform {

namespace {

// The nanoseconds count forward from the second even before 1970, so -1 s and 500000000 ns give
// -1000 + 500 = -500 ms. Parts below a millisecond are dropped.
std::int64_t msecs(const FileTimestamp& time) { return time.seconds * 1000 + time.nanoseconds / 1000000; }

} // namespace

QDateTime FileTimestamp::toDateTime() const { return QDateTime::fromMSecsSinceEpoch(msecs(*this), Qt::UTC); }

QDateTime FileAttributes::originTime() const { return QDateTime::fromMSecsSinceEpoch(originMSecs(), Qt::UTC); }

std::int64_t FileAttributes::originMSecs() const {
    return fileOriginMSecs(birthTime ? std::optional(msecs(*birthTime)) : std::nullopt, msecs(modificationTime));
}

namespace {

std::optional<FileAttributes> statxAttributes(int directory, const char* path, int flags) {
    struct statx sx {};
    const unsigned mask = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME;
    if (::statx(directory, path, flags | AT_STATX_SYNC_AS_STAT, mask, &sx) != 0) return std::nullopt;

    FileAttributes a;
    const auto type = sx.stx_mode & S_IFMT;
    a.kind = type == S_IFREG   ? FileKind::regular
             : type == S_IFDIR ? FileKind::directory
             : type == S_IFLNK ? FileKind::symlink
                               : FileKind::other;
    // Major in the upper half, minor in the lower: 8 and 1 give 0x800000001. This is not how stat
    // packs st_dev, so the two must not be compared as numbers.
    a.device = (static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    a.inode = sx.stx_ino;
    a.size = static_cast<std::int64_t>(sx.stx_size);
    a.modificationTime = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    // The reply's mask says what the file system really filled in; without this test a missing
    // birth time would read as 1970.
    if (sx.stx_mask & STATX_BTIME) a.birthTime = FileTimestamp{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
    return a;
}

} // namespace

std::optional<FileAttributes> readFileAttributes(const QString& path, LinkHandling links) {
    const QByteArray native = encodeFileName(path);
    return statxAttributes(AT_FDCWD, native.constData(), links == LinkHandling::noFollow ? AT_SYMLINK_NOFOLLOW : 0);
}

std::optional<FileAttributes> readFileAttributes(int descriptor) {
    // With AT_EMPTY_PATH the empty name stands for the descriptor itself.
    return statxAttributes(descriptor, "", AT_EMPTY_PATH);
}

std::optional<FileAttributes> readFileAttributesAt(int directory, const char* name, LinkHandling links) {
    return statxAttributes(directory, name, links == LinkHandling::noFollow ? AT_SYMLINK_NOFOLLOW : 0);
}

QString canonicalPath(const QString& absolutePath) {
    const QString clean = QDir::cleanPath(absolutePath);
    if (!clean.startsWith(QLatin1Char('/'))) return clean;
    // Resolve the longest existing prefix; what does not exist yet cannot hold a link.
    QString head = clean;
    QString tail;
    // Each failed round moves the last segment from head to tail. For /data/link/new/x with link
    // leading to /mnt/y and no new, the tail grows to "x", then "new/x"; /data/link resolves and
    // the result is /mnt/y/new/x.
    while (true) {
        char resolved[PATH_MAX];
        if (::realpath(encodeFileName(head).constData(), resolved)) {
            QString result = decodeFileName(resolved);
            // A head that resolves to "/" would give a double slash, which cleanPath folds into
            // one.
            if (!tail.isEmpty()) result = QDir::cleanPath(result + QLatin1Char('/') + tail);
            return result;
        }
        const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
        // The slash at index 0 means that even the first segment did not resolve.
        if (slash <= 0) return clean;
        const QString last = head.mid(slash + 1);
        tail = tail.isEmpty() ? last : last + QLatin1Char('/') + tail;
        head = head.left(slash);
    }
}

} // namespace glimmerdeck::platform
