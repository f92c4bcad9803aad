#pragma once

#include "platform/fileattributes/FileAttributes.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace glimmerdeck::library {

// A screenshot file. Its id is the canonical path; equal only when all five fields are equal.
struct CustomAsset {
    QString id;
    QUrl url;
    std::optional<QDateTime> creationDate;
    std::optional<qint64> fileSize;
    std::optional<QDateTime> contentModificationDate;

    CustomAsset() = default;
    CustomAsset(QString id, QUrl url, std::optional<QDateTime> creationDate, std::optional<qint64> fileSize,
                std::optional<QDateTime> contentModificationDate);
    // Canonicalises the URL and reads the file's dates and size from disk now (all absent when the
    // file cannot be examined). Never fails.
    explicit CustomAsset(const QUrl& fileURL);
    // A file whose canonical path is known, with its attributes as just read. It dates from the earlier
    // of its birth and modification, so a copy keeps the date of what it copies.
    CustomAsset(const QString& canonicalPath, const platform::FileAttributes& attributes);

    // What changes when the file is rewritten in place: its size and modification time.
    QString revision() const;

    // "custom://<width>x<height>_<size>[_<perceptual hash>]" (asynchronous: waits for the hash service).
    QCoro::Task<QString> makeFingerprint(QImage decodedImage) const;

    friend bool operator==(const CustomAsset& a, const CustomAsset& b);
};

size_t qHash(const CustomAsset& asset, size_t seed = 0) noexcept;

} // namespace glimmerdeck::library
