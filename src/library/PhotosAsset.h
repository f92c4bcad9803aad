#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace glimmerdeck::library {

class PhotosLibraryService;

// A snapshot of a Photos item. Identity is the local identifier alone.
struct PhotosAsset {
    QString localIdentifier;
    std::optional<QDateTime> creationDate;
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
    // The item's file inside the library's folder ('/' between sub-folders) when the library keeps
    // its items as files; empty when it does not say. Part of neither identity nor revision token.
    QString relativePath{};
    // Changes whenever the item's content is rewritten in place (a library kept as files: the file's
    // size and modification time); empty when the library cannot tell. The revision token cannot
    // show such an edit when it keeps the creation date and pixel size; neither identity nor token.
    QString contentRevision{};

    static inline const QString idPrefix = QStringLiteral("photos://");

    QString id() const { return idPrefix + localIdentifier; }
    // The last part of the relative path; empty without one.
    QString fileName() const { return relativePath.section(QLatin1Char('/'), -1); }

    // "<creation seconds since 1970 | unknown>_<width>x<height>", e.g. 1718000000_2880x1800.
    QString revisionToken() const;

    // Asks `photos` for the item with exactly this local identifier; without a service, nothing.
    static std::optional<PhotosAsset> fetch(PhotosLibraryService* photos, const QString& localIdentifier);

    // "<revision token>_<perceptual hash>", or the Base64 of the local identifier without a hash.
    QCoro::Task<QString> makeFingerprint(QImage decodedImage) const;
    // "<revision token>_<perceptual hash>", or nothing when the image cannot be hashed: content
    // comparisons must never match on the identifier-based fallback of makeFingerprint.
    QCoro::Task<std::optional<QString>> contentFingerprint(QImage decodedImage) const;

    friend bool operator==(const PhotosAsset& a, const PhotosAsset& b) {
        return a.localIdentifier == b.localIdentifier;
    }
};

inline size_t qHash(const PhotosAsset& asset, size_t seed = 0) noexcept {
    return ::qHash(asset.localIdentifier, seed);
}

} // namespace glimmerdeck::library
