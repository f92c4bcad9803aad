#pragma once

#include "library/ScreenshotSource.h"

#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>

namespace glimmerdeck::app {

// One detail image: a screenshot in one revision at one target size. A file that changes in size or
// modification time, or a Photos item whose revision token changes, gets a new key; so does every
// other target size.
struct ImageKey {
    QString assetID;  // the screenshot's library id
    QString revision; // Photos: the revision token; file: "<size or -1>|<modification seconds or -1.0>"
    std::int64_t width = 0;
    std::int64_t height = 0;

    // The key of `asset` at `targetSize`, its sides rounded up. Nothing when a side is not finite or
    // does not fit a signed 64-bit integer once rounded up.
    static std::optional<ImageKey> make(const library::ScreenshotSource& asset, QSizeF targetSize);

    friend bool operator==(const ImageKey&, const ImageKey&) = default;
};

size_t qHash(const ImageKey& key, size_t seed = 0) noexcept;

} // namespace glimmerdeck::app
