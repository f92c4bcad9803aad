#pragma once

#include <QDateTime>
#include <QStringList>

#include <optional>

namespace glimmerdeck::sources {

// How much of the library is loaded and how much of it is searchable, as told to the assistant.
struct AssistantLibraryCoverage {
    bool photosLibraryEnabled = false;
    qint64 totalLoadedCount = 0;
    qint64 processedLoadedCount = 0; // searchable: permanently failed files are counted apart
    qint64 photosLoadedCount = 0;
    bool hasLoadedAllPhotos = false;
    bool canLoadMorePhotos = false;
    bool isInitialPhotosLoad = false;
    qint64 photosLoadedDays = 0;
    std::optional<QDateTime> earliestLoadedPhotoDate;
    std::optional<QDateTime> latestLoadedPhotoDate;
    qint64 failedLoadedCount = 0; // files processing gave up on for good
    QStringList failedAssetIDs;   // those files, in library order
    // Indexing waits for room on the disk (the state machine's word).
    bool isDiskFull = false;
    std::optional<QString> indexRebuild; // the rebuild's status text while a damaged store is rebuilt

    friend bool operator==(const AssistantLibraryCoverage&, const AssistantLibraryCoverage&) = default;
};

} // namespace glimmerdeck::sources
