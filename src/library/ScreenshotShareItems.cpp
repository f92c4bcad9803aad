/*
 * Hands a screenshot to the share sheet as a file URL where possible, and as the image itself
 * otherwise. File screenshots are shared from where they are, while Photos screenshots are encoded
 * to PNG in memory and written into a fresh subfolder of the share folder. Every share first
 * clears out old entries, so no timer is needed. Each step that fails on the way falls back to
 * returning the image.
 */
#include "library/ScreenshotShareItems.h"

#include "core/GlimmerdeckError.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace glimmerdeck::library {

namespace {

// The execute bit is what lets the owner enter the folder and reach the files in it.
constexpr auto kOwnerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr auto kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

ScreenshotShareItems::ScreenshotShareItems(AppPaths paths, std::function<QDateTime()> now)
    : m_paths(std::move(paths)), m_now(std::move(now)) {}

// An id such as "AB/L0/001" becomes "Glimmerdeck-share-AB-L0-001.png"; a slash left in would be
// read as a path to further folders.
QString ScreenshotShareItems::shareFileName(const QString& assetId) {
    QString name = assetId;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return filePrefix + name + QStringLiteral(".png");
}

QString ScreenshotShareItems::shareFolder() const {
    try {
        return m_paths.privateTempDir() + QLatin1Char('/') + folderName;
    } catch (const std::exception&) {
        return {};
    }
}

void ScreenshotShareItems::cleanupShareFolder() const {
    const QString folder = shareFolder();
    if (folder.isEmpty()) return;
    const QDir dir(folder);
    if (!dir.exists()) return;
    // At 12:00 the cutoff is 11:00: an entry last modified at 10:59 goes, one from 11:00 stays.
    const QDateTime cutoff = m_now().addSecs(-kMaxAgeSeconds);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid() || modified >= cutoff) continue;
        // A link to a folder is removed as a link, since descending into it would delete the
        // contents of its target.
        if (entry.isDir() && !entry.isSymLink()) {
            QDir(entry.absoluteFilePath()).removeRecursively();
        } else {
            QFile::remove(entry.absoluteFilePath());
        }
    }
}

ShareItem ScreenshotShareItems::prepareShareItem(const ScreenshotSource& source, const QImage& image) const {
    cleanupShareFolder();
    if (const CustomAsset* file = source.customAsset()) return QUrl::fromLocalFile(file->url.toLocalFile());

    const QString folder = shareFolder();
    if (folder.isEmpty()) return image;
    // The random subfolder keeps two shares of the same screenshot apart while the file name stays
    // the same.
    const QString subfolder = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!QDir().mkpath(subfolder)) return image;
    QFile::setPermissions(folder, kOwnerOnlyFolder);
    QFile::setPermissions(subfolder, kOwnerOnlyFolder);

    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Encoding finishes before any file is opened, so an image that cannot be encoded leaves
        // no partial file.
        if (image.isNull() || !image.save(&buffer, "PNG") || png.isEmpty()) return image;
    }
    const QString path = subfolder + QLatin1Char('/') + shareFileName(source.id());
    // Written under a temporary name created 0600, then renamed: the file is private from its first
    // byte, and a reader never sees it half-written.
    const QString partial = path + QStringLiteral(".part");
    QFile out(partial);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnlyFile)) return image;
    // A short write counts as a failure, and flush() brings out errors in buffered data before the
    // file gets its final name.
    const bool written = out.write(png) == png.size() && out.flush();
    out.close();
    if (!written || !QFile::rename(partial, path)) {
        QFile::remove(partial);
        return image;
    }
    return QUrl::fromLocalFile(path);
}

} // namespace glimmerdeck::library
