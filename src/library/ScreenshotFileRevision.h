#pragma once

#include "library/ScreenshotFileIdentity.h"

#include <QString>

#include <optional>

namespace glimmerdeck::library {

// Which version of a file is on disk: its identity, size and modification time. Read without
// following a symbolic link; only regular files have one.
struct ScreenshotFileRevision {
    ScreenshotFileIdentity identity;
    std::int64_t size = 0;
    platform::FileTimestamp modificationTime;

    static std::optional<ScreenshotFileRevision> read(const QString& path);

    friend bool operator==(const ScreenshotFileRevision&, const ScreenshotFileRevision&) = default;
};

} // namespace glimmerdeck::library
