#pragma once

#include "library/ScreenshotSource.h"

#include <QSizeF>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace glimmerdeck::ui {

// One detail image: a screenshot in one revision at one target size. A file that changes in size or
// modification time, or a Photos item whose revision token changes, gets a new key; so does every
// other target size. Equality and hashing cover all four parts; the hash is computed once, as every
// report of the visible screenshots looks each key up many times.
class ImageKey {
public:
    // The key of `asset` at `targetSize`, its sides rounded up. Nothing when a side is not finite or
    // does not fit a signed 64-bit integer once rounded up.
    static std::optional<ImageKey> make(const library::ScreenshotSource& asset, QSizeF targetSize);

    // The screenshot's library id.
    const QString& assetID() const { return m_assetID; }
    // ScreenshotSource::revision.
    const QString& revision() const { return m_revision; }
    std::int64_t width() const { return m_width; }
    std::int64_t height() const { return m_height; }

    friend bool operator==(const ImageKey& a, const ImageKey& b) {
        return a.m_hash == b.m_hash && a.m_width == b.m_width && a.m_height == b.m_height && a.m_assetID == b.m_assetID &&
               a.m_revision == b.m_revision;
    }
    friend size_t qHash(const ImageKey& key, size_t seed = 0) noexcept { return key.m_hash ^ seed; }

private:
    ImageKey(QString assetID, QString revision, std::int64_t width, std::int64_t height);

    QString m_assetID;
    QString m_revision;
    std::int64_t m_width;
    std::int64_t m_height;
    std::size_t m_hash;
};

} // namespace glimmerdeck::ui
