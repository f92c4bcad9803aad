#include "library/PhotosAsset.h"

#include "library/PerceptualHashService.h"
#include "library/PhotosLibraryService.h"

#include <algorithm>
#include <charconv>

namespace glimmerdeck::library {

QString PhotosAsset::revisionToken() const {
    // Written into one buffer: the detail images form a token for every visible screenshot.
    char buffer[80];
    char* end = buffer;
    const auto number = [&end, &buffer](qint64 value) {
        end = std::to_chars(end, buffer + sizeof buffer, value).ptr;
    };
    if (creationDate) {
        number(creationDate->toMSecsSinceEpoch() / 1000); // whole seconds, the fraction cut off toward zero
    } else {
        end = std::copy_n("unknown", 7, end);
    }
    *end++ = '_';
    number(pixelWidth);
    *end++ = 'x';
    number(pixelHeight);
    return QString::fromLatin1(buffer, end - buffer);
}

std::optional<PhotosAsset> PhotosAsset::fetch(PhotosLibraryService* photos, const QString& localIdentifier) {
    if (!photos) return std::nullopt;
    return photos->fetchAsset(localIdentifier);
}

namespace {

QCoro::Task<std::optional<QString>> hashedFingerprint(PhotosAsset asset, QImage decoded) {
    const QString token = asset.revisionToken();
    // An item rewritten with its date and size kept must not get the hash remembered for its old content.
    const PerceptualHashKey key{asset.id(), token + QLatin1Char('|') + asset.contentRevision};
    auto hashing = PerceptualHashService::shared().hash(std::move(decoded), key);
    const auto hash = co_await std::move(hashing);
    if (!hash) co_return std::nullopt;
    co_return token + QLatin1Char('_') + *hash;
}

QCoro::Task<QString> photosFingerprint(PhotosAsset asset, QImage decoded) {
    auto hashing = hashedFingerprint(asset, std::move(decoded));
    if (auto fingerprint = co_await std::move(hashing)) co_return *fingerprint;
    co_return asset.revisionToken() + QLatin1Char('_') + QString::fromLatin1(asset.localIdentifier.toUtf8().toBase64());
}

} // namespace

QCoro::Task<QString> PhotosAsset::makeFingerprint(QImage decodedImage) const {
    return photosFingerprint(*this, std::move(decodedImage));
}

QCoro::Task<std::optional<QString>> PhotosAsset::contentFingerprint(QImage decodedImage) const {
    return hashedFingerprint(*this, std::move(decodedImage));
}

} // namespace glimmerdeck::library
