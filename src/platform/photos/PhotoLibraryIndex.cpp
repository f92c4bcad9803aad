/*
 * Lists the image files under the library folder in a table keyed by an identifier made from each
 * file's relative path. refresh() builds a new table beside the old one and takes over entries
 * whose file size and modification time are the same, so metadata is read only for new or
 * rewritten files. The finished table is then swapped in and not modified afterwards, so a reader
 * keeps a consistent snapshot() while a later refresh runs.
 */
#include "platform/photos/PhotoLibraryIndex.h"

#include "core/FileNameCodec.h"
#include "core/FileOriginTime.h"
#include "platform/photos/PhotoFileMetadata.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace glimmerdeck::platform {

namespace {

// The namespace of the library's name-based identifiers; fixed for good, or every identifier changes.
const QUuid identifierNamespace(QStringLiteral("{6b1f3e52-9c0d-4d8e-a1f7-3c52e8d94b10}"));

std::int64_t milliseconds(const statx_timestamp& time) {
    // The nanoseconds count forward from the second, also before the epoch: -1 s and 500,000,000
    // ns give -500.
    return std::int64_t(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

} // namespace

// Media type and subtype keep their defaults, so every library image passes the
// PhotoAssetQuery::screenshots() filter.
PhotoAsset PhotoLibraryEntry::asset(const QString& localIdentifier) const {
    PhotoAsset asset;
    asset.localIdentifier = localIdentifier;
    asset.creationDate = creationDate;
    asset.pixelWidth = pixelWidth;
    asset.pixelHeight = pixelHeight;
    asset.relativePath = relativePath;
    // Built from the same two values that listFolder() compares: 2048 bytes modified at 5000 ms
    // give "2048_5000".
    asset.contentRevision = QStringLiteral("%1_%2").arg(size).arg(modifiedMSecs);
    return asset;
}

PhotoLibraryIndex::PhotoLibraryIndex(const QString& folder)
    : m_folder(QDir::cleanPath(folder)), m_snapshot(std::make_shared<const Entries>()) {}

QString PhotoLibraryIndex::localIdentifier(const QString& relativePath) {
    // The same relative path gives the same identifier in every run with nothing stored, also
    // after the whole folder has moved. A renamed file counts as one item gone and another come.
    return QUuid::createUuidV5(identifierNamespace, encodeFileName(relativePath)).toString(QUuid::WithoutBraces).toUpper();
}

bool PhotoLibraryIndex::isImageFileName(const QString& fileName) {
    static const QStringList suffixes = {QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                         QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("webp"),
                                         QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("heic"),
                                         QStringLiteral("heif"), QStringLiteral("avif")};
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Only the last suffix counts: "shot.PNG" passes, "shot.png.part" does not. A name without a
    // dot gives -1 and fails.
    return dot > 0 && suffixes.contains(fileName.mid(dot + 1), Qt::CaseInsensitive);
}

bool PhotoLibraryIndex::refresh() {
    // Held for the whole scan, so that two refreshes cannot start from the same table and the
    // slower one publish an older listing over a newer one.
    const std::lock_guard refreshing(m_refreshMutex);
    const std::shared_ptr<const Entries> previous = snapshot();
    auto entries = std::make_shared<Entries>();
    entries->reserve(previous->size());
    // With 10 items before, a deletion leaves 9 unchanged of 9 entries, seen only against the
    // previous size; a rewrite leaves 9 unchanged of 10 entries. Hence both comparisons below.
    qsizetype unchanged = 0;
    listFolder(QString(), *previous, *entries, unchanged);
    // Every item kept as it was and none gone: the same items (identifiers are unique).
    const bool changed = m_listed && (unchanged != entries->size() || entries->size() != previous->size());
    // Set after the comparison, so the first refresh reports no change: the empty starting table
    // is not an earlier listing.
    m_listed = true;
    // Taken only for the swap, so readers do not wait for the disk.
    const std::lock_guard publishing(m_snapshotMutex);
    m_snapshot = std::move(entries);
    return changed;
}

void PhotoLibraryIndex::listFolder(const QString& relativeFolder, const Entries& previous, Entries& entries,
                                   qsizetype& unchanged) const {
    const QString folderPath = relativeFolder.isEmpty() ? m_folder : m_folder + QLatin1Char('/') + relativeFolder;
    DIR* const dir = ::opendir(encodeFileName(folderPath).constData());
    if (!dir) return;
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    while (const dirent* item = ::readdir(dir)) {
        if (item->d_name[0] == '.') continue; // hidden, and the folder itself and its parent
        const QString name = decodeFileName(item->d_name);
        // No leading slash at the top level: the identifier is made from this exact text.
        const QString relativePath = relativeFolder.isEmpty() ? name : relativeFolder + QLatin1Char('/') + name;
        // Links are followed to files, never into folders (a link back up would loop).
        struct statx st {};
        // Flags of 0 make statx follow a link and describe its target. A dangling link, or a file
        // gone since it was read from the folder, fails here and is skipped.
        if (::statx(::dirfd(dir), item->d_name, 0, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &st) != 0) continue;
        if (S_ISDIR(st.stx_mode)) {
            if (item->d_type != DT_LNK) listFolder(relativePath, previous, entries, unchanged);
            continue;
        }
        if (!S_ISREG(st.stx_mode) || !isImageFileName(name)) continue;
        PhotoLibraryEntry entry;
        entry.relativePath = relativePath;
        entry.size = std::int64_t(st.stx_size);
        entry.modifiedMSecs = milliseconds(st.stx_mtime);
        const QString id = localIdentifier(relativePath);
        const auto known = previous.constFind(id);
        if (known != previous.cend() && known->size == entry.size && known->modifiedMSecs == entry.modifiedMSecs) {
            // Takes over the date and pixel size without opening the file.
            entries.insert(id, *known);
            ++unchanged;
            continue;
        }
        // A file whose metadata cannot be read is still listed, with a pixel size of 0 and a date
        // from its file times.
        const PhotoFileMetadata metadata = PhotoFileMetadata::read(folderPath + QLatin1Char('/') + name);
        // Without a date in the metadata: when the file's times say it was made.
        const std::optional<std::int64_t> birth =
            (st.stx_mask & STATX_BTIME) ? std::optional(milliseconds(st.stx_btime)) : std::nullopt;
        // The mask tells whether the file system supplied a birth time; without one, only the
        // modification time is there to go by.
        entry.creationDate = metadata.creationDate.value_or(
            QDateTime::fromMSecsSinceEpoch(fileOriginMSecs(birth, entry.modifiedMSecs)));
        entry.pixelWidth = metadata.pixelWidth;
        entry.pixelHeight = metadata.pixelHeight;
        entries.insert(id, std::move(entry));
    }
}

std::shared_ptr<const PhotoLibraryIndex::Entries> PhotoLibraryIndex::snapshot() const {
    // The lock covers copying the pointer only; the caller's copy keeps the table alive after a
    // newer one replaces it.
    const std::lock_guard lock(m_snapshotMutex);
    return m_snapshot;
}

} // namespace glimmerdeck::platform
