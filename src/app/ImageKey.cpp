#include "app/ImageKey.h"

#include <QHashFunctions>
#include <QStringBuilder>

#include <charconv>
#include <cmath>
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

// Fixed notation in its shortest round-trip form, with ".0" added to a whole number.
QString secondsText(double seconds) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    const QLatin1StringView text(buffer, result.ptr - buffer);
    return text.contains(QLatin1Char('.')) ? QString(text) : text % QLatin1StringView(".0");
}

// The size in decimal, "|", and the modification time in seconds since 1970 (-1 and -1.0 when absent).
QString fileRevision(std::optional<std::int64_t> fileSize, const std::optional<QDateTime>& modified) {
    const QString time =
        modified && modified->isValid() ? secondsText(double(modified->toMSecsSinceEpoch()) / 1000.0) : QStringLiteral("-1.0");
    return QString::number(fileSize.value_or(-1)) % QLatin1Char('|') % time;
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
      m_hash(qHashMulti(0, m_assetID, m_revision, m_width, m_height)) {}

} // namespace glimmerdeck::app
