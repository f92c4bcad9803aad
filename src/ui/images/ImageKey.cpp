#include "ui/images/ImageKey.h"

#include <QHashFunctions>

#include <cmath>
#include <functional>
#include <string_view>
#include <utility>

namespace glimmerdeck::ui {

namespace {

// The side rounded up, or nothing when that is not a signed 64-bit integer.
std::optional<std::int64_t> roundedUpSide(double side) {
    if (!std::isfinite(side)) return std::nullopt;
    const double rounded = std::ceil(side);
    // 2^63 is exactly representable; anything at or above it (or below -2^63) does not fit.
    if (rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

// Qt's string hash is keyed against flooding, which a key of local data does not need; this one is
// several times faster, and the keys are formed anew for every visible screenshot at every report.
std::size_t textHash(const QString& text) {
    return std::hash<std::u16string_view>{}(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.constData()), std::size_t(text.size())));
}

} // namespace

std::optional<ImageKey> ImageKey::make(const library::ScreenshotSource& asset, QSizeF targetSize) {
    const auto width = roundedUpSide(targetSize.width());
    const auto height = roundedUpSide(targetSize.height());
    if (!width || !height) return std::nullopt;
    return ImageKey(asset.id(), asset.revision(), *width, *height);
}

ImageKey::ImageKey(QString assetID, QString revision, std::int64_t width, std::int64_t height)
    : m_assetID(std::move(assetID)), m_revision(std::move(revision)), m_width(width), m_height(height),
      m_hash(qHashMulti(0, textHash(m_assetID), textHash(m_revision), m_width, m_height)) {}

} // namespace glimmerdeck::ui
