#pragma once

#include "platform/fileattributes/FileAttributes.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace glimmerdeck::library {

// Which file an entry is, across renames within its file system: device, inode and birth time (absent
// where the file system records none). Only regular files have one.
struct ScreenshotFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::optional<platform::FileTimestamp> birthTime;

    static std::optional<ScreenshotFileIdentity> of(const platform::FileAttributes& attributes);

    friend bool operator==(const ScreenshotFileIdentity&, const ScreenshotFileIdentity&) = default;
};

// Combines device, inode and birth time, in that order.
size_t qHash(const ScreenshotFileIdentity& identity, size_t seed = 0) noexcept;

} // namespace glimmerdeck::library
