#pragma once

#include "platform/fileattributes/FileAttributes.h"

#include <QString>

#include <optional>

namespace glimmerdeck::library {

// Which version of a file is on disk: identity (volume, inode, birth time), size and modification
// time. Read without following a symbolic link; only regular files have one.
struct ScreenshotFileRevision {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::optional<platform::FileTimestamp> birthTime;
    std::int64_t size = 0;
    platform::FileTimestamp modificationTime;

    static std::optional<ScreenshotFileRevision> read(const QString& path);

    friend bool operator==(const ScreenshotFileRevision&, const ScreenshotFileRevision&) = default;
};

} // namespace glimmerdeck::library
