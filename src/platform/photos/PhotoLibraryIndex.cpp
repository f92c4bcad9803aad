#include "platform/photos/PhotoLibraryIndex.h"

#include "platform/photos/PhotoFileMetadata.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QUuid>

namespace glimmerdeck::platform {

namespace {

// The namespace of the library's name-based identifiers; fixed for good, or every identifier changes.
const QUuid identifierNamespace(QStringLiteral("{6b1f3e52-9c0d-4d8e-a1f7-3c52e8d94b10}"));

// Birth time when the file system records it, else the modification time.
QDateTime fileCreationDate(const QFileInfo& info) {
    const QDateTime birth = info.birthTime();
    return birth.isValid() ? birth : info.lastModified();
}

} // namespace

PhotoAsset PhotoLibraryEntry::asset(const QString& localIdentifier) const {
    PhotoAsset asset;
    asset.localIdentifier = localIdentifier;
    asset.creationDate = creationDate;
    asset.pixelWidth = pixelWidth;
    asset.pixelHeight = pixelHeight;
    return asset;
}

PhotoLibraryIndex::PhotoLibraryIndex(QString folder)
    : m_folder(std::move(folder)), m_snapshot(std::make_shared<const Entries>()) {}

QString PhotoLibraryIndex::localIdentifier(const QString& relativePath) {
    return QUuid::createUuidV5(identifierNamespace, relativePath).toString(QUuid::WithoutBraces).toUpper();
}

bool PhotoLibraryIndex::isImageFileName(const QString& fileName) {
    static const QStringList suffixes = {QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                         QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("webp"),
                                         QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("heic"),
                                         QStringLiteral("heif"), QStringLiteral("avif")};
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && suffixes.contains(fileName.mid(dot + 1), Qt::CaseInsensitive);
}

void PhotoLibraryIndex::refresh() {
    const std::lock_guard refreshing(m_refreshMutex);
    const std::shared_ptr<const Entries> previous = snapshot();
    auto entries = std::make_shared<Entries>();
    entries->reserve(previous->size());
    const QDir folder(m_folder);
    QDirIterator it(m_folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!isImageFileName(info.fileName())) continue;
        PhotoLibraryEntry entry;
        entry.relativePath = folder.relativeFilePath(info.filePath());
        entry.size = info.size();
        entry.modifiedMSecs = info.lastModified().toMSecsSinceEpoch();
        const QString id = localIdentifier(entry.relativePath);
        const auto known = previous->constFind(id);
        if (known != previous->cend() && known->size == entry.size && known->modifiedMSecs == entry.modifiedMSecs) {
            entries->insert(id, *known);
            continue;
        }
        const PhotoFileMetadata metadata = PhotoFileMetadata::read(info.filePath());
        entry.creationDate = metadata.creationDate.value_or(fileCreationDate(info));
        entry.pixelWidth = metadata.pixelWidth;
        entry.pixelHeight = metadata.pixelHeight;
        entries->insert(id, std::move(entry));
    }
    const std::lock_guard publishing(m_snapshotMutex);
    m_snapshot = std::move(entries);
}

std::shared_ptr<const PhotoLibraryIndex::Entries> PhotoLibraryIndex::snapshot() const {
    const std::lock_guard lock(m_snapshotMutex);
    return m_snapshot;
}

} // namespace glimmerdeck::platform
