/*
 * Builds screenshot sources from ids and answers identity questions by passing them on to the file
 * or Photos payload. Ids with the Photos prefix become Photos sources without a lookup, while
 * paths are made canonical and checked on disk first. The revision and the hash are derived here:
 * the first tells versions of an image apart, the second lets sources serve as hash keys.
 */
#include "library/ScreenshotSource.h"

#include "library/CanonicalFileURL.h"
#include "platform/fileattributes/FileAttributes.h"
#include "platform/imagesource/ImageSource.h"

#include <QFileInfo>

#include <algorithm>
#include <charconv>

namespace glimmerdeck::library {

namespace {

// Written into one buffer: a revision is formed for every visible screenshot at every report.
QString fileRevision(std::optional<std::int64_t> fileSize, const std::optional<QDateTime>& modified) {
    // The size needs at most 20 characters and the seconds, being milliseconds divided by 1000,
    // far fewer than the space left, so the conversions have room.
    char buffer[400];
    char* const last = buffer + sizeof buffer;
    char* end = std::to_chars(buffer, last, fileSize.value_or(-1)).ptr;
    *end++ = '|';
    if (modified && modified->isValid()) {
        char* const seconds = end;
        // The fixed format rules out exponents, which the shortest form could otherwise choose.
        // For size 2048, 1700000000250 ms gives "2048|1700000000.25", and 1700000000000 ms gives
        // "1700000000", to which the next line adds ".0".
        end = std::to_chars(end, last, double(modified->toMSecsSinceEpoch()) / 1000.0, std::chars_format::fixed).ptr;
        if (std::find(seconds, end, '.') == end) end = std::copy_n(".0", 2, end);
    } else {
        end = std::copy_n("-1.0", 4, end);
    }
    return QString::fromLatin1(buffer, end - buffer);
}

} // namespace

std::optional<ScreenshotSource> ScreenshotSource::fromAssetId(const QString& assetId) {
    if (assetId.startsWith(PhotosAsset::idPrefix)) {
        // The id holds nothing but the identifier after the prefix, so the other fields start
        // empty or zero.
        return ScreenshotSource(PhotosAsset{assetId.mid(PhotosAsset::idPrefix.size()), std::nullopt, 0, 0});
    }
    const QUrl canonical = canonicalFileURL(QUrl::fromLocalFile(assetId));
    if (!platform::readFileAttributes(canonical.toLocalFile())) return std::nullopt;
    return ScreenshotSource(CustomAsset(canonical));
}

std::optional<ScreenshotSource> ScreenshotSource::fromExternalAssetId(const QString& assetId) {
    if (assetId.startsWith(PhotosAsset::idPrefix)) return fromAssetId(assetId);
    // Outside ids must be absolute paths; a relative one would depend on the working folder.
    if (!assetId.startsWith(QLatin1Char('/'))) return std::nullopt;
    const QString path = canonicalFilePath(assetId);
    const auto attributes = platform::readFileAttributes(path);
    // The kind is checked before the image is opened, so folders, pipes and devices never reach
    // the decoder.
    if (!attributes || attributes->kind != platform::FileKind::regular) return std::nullopt;
    const auto image = platform::ImageSource::open(path);
    if (!image || image->imageCount() == 0) return std::nullopt;
    return ScreenshotSource(CustomAsset(QUrl::fromLocalFile(path)));
}

// The payload has exactly two alternatives, so whatever is not a file can be dereferenced as a
// Photos item. A third alternative would break this here and in the methods below.
QString ScreenshotSource::id() const {
    if (const auto* file = customAsset()) return file->id;
    return photosAsset()->id();
}

std::optional<QDateTime> ScreenshotSource::creationDate() const {
    if (const auto* file = customAsset()) return file->creationDate;
    return photosAsset()->creationDate;
}

QString ScreenshotSource::revision() const {
    if (const auto* photos = photosAsset()) return photos->revisionToken();
    const auto* file = customAsset();
    const std::optional<std::int64_t> size = file->fileSize ? std::optional<std::int64_t>(*file->fileSize) : std::nullopt;
    return fileRevision(size, file->contentModificationDate);
}

QCoro::Task<QString> ScreenshotSource::makeFingerprint(QImage decodedImage) const {
    if (const auto* file = customAsset()) return file->makeFingerprint(std::move(decodedImage));
    return photosAsset()->makeFingerprint(std::move(decodedImage));
}

size_t qHash(const ScreenshotSource& source, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    // The kind goes into the hash first, so a file and a Photos item whose own hashes coincide
    // still feed different input. Equal sources have the same kind, so they hash alike.
    seed = combine(seed, static_cast<int>(source.kind()));
    if (const auto* file = source.customAsset()) return combine(seed, qHash(*file));
    return combine(seed, qHash(*source.photosAsset()));
}

} // namespace glimmerdeck::library
