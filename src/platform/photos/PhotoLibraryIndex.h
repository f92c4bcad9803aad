#pragma once

#include "platform/photos/PhotoAsset.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace glimmerdeck::platform {

// One image file of the library as last seen.
struct PhotoLibraryEntry {
    // Inside the library folder, with '/' between folders.
    QString relativePath;
    // From the file's metadata, else the earlier of its birth and modification times.
    QDateTime creationDate;
    std::int64_t size = 0;
    // Of the file, in milliseconds since 1970: with the size, it tells whether the file changed.
    std::int64_t modifiedMSecs = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;

    // The library item this file is, under `localIdentifier`.
    PhotoAsset asset(const QString& localIdentifier) const;
};

// The image files of the library folder and its sub-folders (hidden ones left out), keyed by local
// identifier. A refresh lists the folder again and reads the metadata only of files that are new or
// whose size or modification time changed. Thread-safe: readers get an immutable snapshot, refreshes
// run one at a time.
class PhotoLibraryIndex {
public:
    using Entries = QHash<QString, PhotoLibraryEntry>;

    explicit PhotoLibraryIndex(const QString& folder);

    // The local identifier of the file at `relativePath`: a name-based UUID (version 5) of the
    // path, so it is the same in every process and tells nothing of the name.
    static QString localIdentifier(const QString& relativePath);
    // Whether a file name is one of the image formats the library lists (by its extension).
    static bool isImageFileName(const QString& fileName);

    // Lists the folder again. True when its items differ from those of the previous refresh: an
    // item came or went, or a file's size or modification time changed. The first refresh only sets
    // the baseline and answers false.
    bool refresh();
    std::shared_ptr<const Entries> snapshot() const;

private:
    // Adds the image files under `relativeFolder` (empty: the library folder) to `entries`, counting
    // in `unchanged` those taken over from `previous` as they were.
    void listFolder(const QString& relativeFolder, const Entries& previous, Entries& entries,
                    qsizetype& unchanged) const;

    const QString m_folder;
    std::mutex m_refreshMutex;
    bool m_listed = false; // under m_refreshMutex
    mutable std::mutex m_snapshotMutex;
    std::shared_ptr<const Entries> m_snapshot;
};

} // namespace glimmerdeck::platform
