/*
 * Builds the record of a screenshot file from its URL or from attributes already read, and derives
 * a revision and a fingerprint from it. The URL constructor canonicalises first and then goes
 * through the attribute constructor. The fingerprint joins the image's pixel size, the file size
 * and, when the hash service delivers one, a perceptual hash stored under the asset's id and
 * revision.
 */
#include "library/CustomAsset.h"

#include "library/CanonicalFileURL.h"
#include "library/PerceptualHashService.h"
#include "platform/fileattributes/FileAttributes.h"
#include "platform/imagesource/ImageSource.h"

#include <QHashFunctions>

namespace glimmerdeck::library {

CustomAsset::CustomAsset(QString id, QUrl url, std::optional<QDateTime> creationDate, std::optional<qint64> fileSize,
                         std::optional<QDateTime> contentModificationDate)
    : id(std::move(id)), url(std::move(url)), creationDate(std::move(creationDate)), fileSize(fileSize),
      contentModificationDate(std::move(contentModificationDate)) {}

CustomAsset::CustomAsset(const QUrl& fileURL) {
    const QUrl canonical = canonicalFileURL(fileURL);
    QString path = canonical.toLocalFile();
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    if (const auto attributes = platform::readFileAttributes(path)) {
        *this = CustomAsset(path, *attributes);
    } else {
        // Without attributes the asset still gets its id and url, and the dates and size stay
        // absent.
        id = path;
    }
    // Set last because the assignment above replaces the whole object, with a url built from the
    // path without its trailing slash.
    url = canonical;
}

CustomAsset::CustomAsset(const QString& canonicalPath, const platform::FileAttributes& attributes)
    : id(canonicalPath), url(QUrl::fromLocalFile(canonicalPath)), fileSize(attributes.size),
      contentModificationDate(attributes.modificationTime.toDateTime()) {
    creationDate = attributes.originTime();
}

// A size of 2048 bytes modified at 1700000000000 ms gives "2048_1700000000000"; an absent part
// becomes "-", so an unexamined file gives "-_-".
QString CustomAsset::revision() const {
    return QStringLiteral("%1_%2").arg(fileSize ? QString::number(*fileSize) : QStringLiteral("-"),
                                       contentModificationDate
                                           ? QString::number(contentModificationDate->toMSecsSinceEpoch())
                                           : QStringLiteral("-"));
}

namespace {

// The asset and the image are taken by value so that they live in the coroutine's frame: the
// caller's asset may be gone by the time the hash arrives.
QCoro::Task<QString> customFingerprint(CustomAsset asset, QImage decoded) {
    qint64 width = decoded.width();
    qint64 height = decoded.height();
    // The file's own pixel size takes precedence, since the decoded image may be smaller; the
    // decoded size stands in when the file cannot be opened or reports no usable size.
    if (const auto source = platform::ImageSource::open(asset.url.toLocalFile())) {
        if (const auto props = source->properties(); props && props->pixelWidth > 0 && props->pixelHeight > 0) {
            width = props->pixelWidth;
            height = props->pixelHeight;
            // EXIF orientations 5 to 8 turn the image by a quarter, so a stored 4000x3000 with
            // orientation 6 counts as 3000x4000.
            if (props->orientation && *props->orientation > 4) std::swap(width, height);
        }
    }
    QString fingerprint = QStringLiteral("custom://%1x%2_%3").arg(width).arg(height).arg(asset.fileSize.value_or(0));
    // The revision is part of the key, so a file rewritten in place does not match the hash of its
    // earlier content.
    auto hashing = PerceptualHashService::shared().hash(std::move(decoded), PerceptualHashKey{asset.id, asset.revision()});
    const auto hash = co_await std::move(hashing);
    if (hash) fingerprint += QLatin1Char('_') + *hash;
    co_return fingerprint;
}

} // namespace

QCoro::Task<QString> CustomAsset::makeFingerprint(QImage decodedImage) const {
    return customFingerprint(*this, std::move(decodedImage));
}

bool operator==(const CustomAsset& a, const CustomAsset& b) {
    return a.id == b.id && a.url == b.url && a.creationDate == b.creationDate && a.fileSize == b.fileSize &&
           a.contentModificationDate == b.contentModificationDate;
}

size_t qHash(const CustomAsset& asset, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, asset.id);
    seed = combine(seed, asset.url);
    // Whether a field is present is mixed in before its value, so an absent size and a size of 0
    // feed the hash differently. Dates go in as milliseconds because equal QDateTime values can be
    // written in different time zones, and equal assets must hash equally.
    seed = combine(seed, asset.creationDate.has_value());
    if (asset.creationDate) seed = combine(seed, asset.creationDate->toMSecsSinceEpoch());
    seed = combine(seed, asset.fileSize.has_value());
    if (asset.fileSize) seed = combine(seed, *asset.fileSize);
    seed = combine(seed, asset.contentModificationDate.has_value());
    if (asset.contentModificationDate) seed = combine(seed, asset.contentModificationDate->toMSecsSinceEpoch());
    return seed;
}

} // namespace glimmerdeck::library
