#include "app/ImageKey.h"

#include <QHashFunctions>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>
#include <utility>

namespace glimmerdeck::app {

namespace {

// The side rounded up, or nothing when that is not a signed 64-bit integer.
std::optional<std::int64_t> roundedUpSide(double side) {
    if (!std::isfinite(side)) return std::nullopt;
    const double rounded = std::ceil(side);
    // 2^63 is exactly representable; anything at or above it (or below -2^63) does not fit.
    if (rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

// The size in decimal, "|", and the modification time in seconds since 1970 in fixed notation, its
// shortest round-trip form with ".0" added to a whole number; -1 and -1.0 when absent. Written into
// one buffer: a key is formed for every visible screenshot at every report.
QString fileRevision(std::optional<std::int64_t> fileSize, const std::optional<QDateTime>& modified) {
    char buffer[400];
    char* const last = buffer + sizeof buffer;
    char* end = std::to_chars(buffer, last, fileSize.value_or(-1)).ptr;
    *end++ = '|';
    if (modified && modified->isValid()) {
        char* const seconds = end;
        end = std::to_chars(end, last, double(modified->toMSecsSinceEpoch()) / 1000.0, std::chars_format::fixed).ptr;
        if (std::find(seconds, end, '.') == end) end = std::copy_n(".0", 2, end);
    } else {
        end = std::copy_n("-1.0", 4, end);
    }
    return QString::fromLatin1(buffer, end - buffer);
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
    if (const auto* photos = asset.photosAsset()) return ImageKey(photos->id(), photos->revisionToken(), *width, *height);
    const auto* file = asset.customAsset();
    const std::optional<std::int64_t> size = file->fileSize ? std::optional<std::int64_t>(*file->fileSize) : std::nullopt;
    return ImageKey(file->id, fileRevision(size, file->contentModificationDate), *width, *height);
}

ImageKey::ImageKey(QString assetID, QString revision, std::int64_t width, std::int64_t height)
    : m_assetID(std::move(assetID)), m_revision(std::move(revision)), m_width(width), m_height(height),
      m_hash(qHashMulti(0, textHash(m_assetID), textHash(m_revision), m_width, m_height)) {}

} // namespace glimmerdeck::app
