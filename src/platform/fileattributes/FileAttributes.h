#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace glimmerdeck::platform {

// A file time as the kernel reports it.
struct FileTimestamp {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;

    QDateTime toDateTime() const;
    friend bool operator==(const FileTimestamp&, const FileTimestamp&) = default;
};

enum class FileKind { regular, directory, symlink, other };

// What statx tells about one file. The birth time is absent when the file system does not record it;
// the inode change time is never used in its place.
struct FileAttributes {
    FileKind kind = FileKind::other;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::optional<FileTimestamp> birthTime;
    FileTimestamp modificationTime;

    // When the content was made as far as the times tell: the earlier of birth and modification
    // (fileOriginMSecs), so a copy keeps the date of what it copies.
    QDateTime originTime() const;
    // The same in milliseconds since 1970, without a date object (a walk compares it for every file).
    std::int64_t originMSecs() const;
};

enum class LinkHandling { follow, noFollow };

// nullopt when the path cannot be examined (missing, no permission).
std::optional<FileAttributes> readFileAttributes(const QString& path, LinkHandling links = LinkHandling::follow);
// The same for an open descriptor: the file it holds, whatever its name now leads to.
std::optional<FileAttributes> readFileAttributes(int descriptor);
// The same for `name` within the open folder `directory`: the kernel resolves one name, not a whole path.
std::optional<FileAttributes> readFileAttributesAt(int directory, const char* name, LinkHandling links = LinkHandling::follow);

// The realpath-style canonical form of an absolute path: dot and dot-dot segments removed lexically,
// then symbolic links resolved for the longest prefix that exists, the rest kept as given.
QString canonicalPath(const QString& absolutePath);

} // namespace glimmerdeck::platform
