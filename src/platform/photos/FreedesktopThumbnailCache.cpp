/*
 * Looks up an image's shared thumbnail by hashing its file URI into a file name, then trying both
 * size folders. A candidate is decoded only after its recorded modification time matches the
 * caller's; whatever fails on the way moves the search to the next size.
 */
#include "platform/photos/FreedesktopThumbnailCache.h"

#include "core/FileNameCodec.h"
#include "platform/photos/PngText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QStandardPaths>

#include <array>

namespace glimmerdeck::platform {

FreedesktopThumbnailCache::FreedesktopThumbnailCache(QString folder) : m_folder(std::move(folder)) {}

QString FreedesktopThumbnailCache::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails");
}

QByteArray FreedesktopThumbnailCache::fileUri(const QString& absolutePath) {
    // The characters desktop file managers leave unescaped in a path, besides the unreserved ones.
    return QByteArrayLiteral("file://") + encodeFileName(absolutePath).toPercentEncoding("/!$&'()*+,:=@");
}

QImage FreedesktopThumbnailCache::freshThumbnail(const QString& absolutePath, std::int64_t modificationSeconds,
                                                 int longSide) const {
    // The hash covers the escaped URI's bytes, so a change to the escaping in fileUri() gives
    // other names and misses existing thumbnails.
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(fileUri(absolutePath), QCryptographicHash::Md5).toHex()) +
        QStringLiteral(".png");
    std::array<QString, 2> sizes = {QStringLiteral("normal"), QStringLiteral("large")};
    // A longSide of 128 tries normal first, 129 tries large first.
    if (longSide > 128) std::swap(sizes[0], sizes[1]);
    for (const QString& size : sizes) {
        QFile file(m_folder + QLatin1Char('/') + size + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly)) continue;
        bool recorded = false;
        // A missing text becomes an empty string, which fails to parse and leaves recorded false,
        // so it cannot pass for time 0.
        const qint64 mtime = pngText(file, QByteArrayLiteral("Thumb::MTime")).value_or(QString()).toLongLong(&recorded);
        // Reading the text moved the file position; the image reader needs the PNG from its start.
        if (!recorded || mtime != modificationSeconds || !file.seek(0)) continue;
        QImageReader reader(&file, "png");
        QImage image;
        if (reader.read(&image)) return image;
    }
    return {};
}

} // namespace glimmerdeck::platform
