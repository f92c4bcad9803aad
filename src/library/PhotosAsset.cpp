#include "library/PhotosAsset.h"

#include "library/PerceptualHashService.h"
#include "library/PhotosLibraryService.h"

#include <QStringBuilder>

namespace glimmerdeck::library {

QString PhotosAsset::revisionToken() const {
    // Whole seconds, the fraction cut off toward zero.
    const QString seconds =
        creationDate ? QString::number(creationDate->toMSecsSinceEpoch() / 1000) : QStringLiteral("unknown");
    // Joined rather than formatted: the detail images form a token for every visible screenshot.
    return seconds % QLatin1Char('_') % QString::number(pixelWidth) % QLatin1Char('x') % QString::number(pixelHeight);
}

std::optional<PhotosAsset> PhotosAsset::fetch(const QString& localIdentifier) {
    const auto service = PhotosLibraryService::shared();
    if (!service) return std::nullopt;
    return service->fetchAsset(localIdentifier);
}

namespace {

QCoro::Task<std::optional<QString>> hashedFingerprint(PhotosAsset asset, QImage decoded) {
    const QString token = asset.revisionToken();
    auto hashing = PerceptualHashService::shared().hash(std::move(decoded), PerceptualHashKey{asset.id(), token});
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
