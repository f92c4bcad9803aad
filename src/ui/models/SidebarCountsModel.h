#pragma once

#include "library/ScreenshotSourceSet.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

#include <optional>
#include <vector>

namespace glimmerdeck::ui {

// The numbers beside the sidebar's sources: screenshots in the library, in the Photos library, and in
// each watched folder. Main thread only; a count assigned its current value notifies nobody.
//
// Counting is linear in the library (each file's enclosing folders are looked up, not every folder
// scanned per file), so computeCounts may also run on the pool over a copy, and applyCounts stores the
// result on the main thread.
class SidebarCountsModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 totalAssetsCount READ totalAssetsCount NOTIFY totalAssetsCountChanged)
    Q_PROPERTY(qint64 photosLibraryCount READ photosLibraryCount NOTIFY photosLibraryCountChanged)
    Q_PROPERTY(QHash<QUrl, qint64> folderAssetCounts READ folderAssetCounts NOTIFY folderAssetCountsChanged)

public:
    struct Counts {
        qint64 totalAssetsCount = 0;
        qint64 photosLibraryCount = 0;
        QHash<QUrl, qint64> folderAssetCounts;
        // The list (shared) and folders they were counted from; no list when not known.
        library::ScreenshotSourceSet madeFrom;
        QList<QUrl> folders;
    };

    explicit SidebarCountsModel(QObject* parent = nullptr);

    // Screenshots of the library list, Photos items and files together.
    qint64 totalAssetsCount() const { return m_counts.totalAssetsCount; }
    // The Photos library's total as the Photos view model last counted it.
    qint64 photosLibraryCount() const { return m_counts.photosLibraryCount; }
    // Per watched folder, as given: the library's files inside it at any depth.
    const QHash<QUrl, qint64>& folderAssetCounts() const { return m_counts.folderAssetCounts; }

    // computeCounts, then applyCounts.
    void updateCounts(const library::ScreenshotSourceSet& assets, qint64 photosLibraryCount,
                      const QList<QUrl>& folders);

    // Pure. Screenshots are counted once per asset id, though the list may hold two states of one file.
    // A file counts for every folder above it, matched by the folder's canonical path with its trailing
    // "/" (so "Shots" holds nothing of "Shots 2"); Photos items count in no folder; a folder without
    // screenshots counts 0; no folders give no entries.
    static Counts computeCounts(const library::ScreenshotSourceSet& assets, qint64 photosLibraryCount,
                                const QList<QUrl>& folders);
    // What computeCounts gives, where `added` are the positions in `assets` of the only screenshots
    // `before` lacks, each of an id `before` does not hold: when `current` was counted from `before` and
    // the same folders, it is `current` with the added ones counted, rather than the whole list again.
    static Counts followingCounts(const Counts& current, const library::ScreenshotSourceSet& before,
                                  const library::ScreenshotSourceSet& assets,
                                  const std::optional<std::vector<std::size_t>>& added, qint64 photosLibraryCount,
                                  const QList<QUrl>& folders);
    // The counts as stored, with what they were counted from.
    const Counts& counts() const { return m_counts; }
    // Stores the three counts, in order, each with its change check.
    void applyCounts(Counts counts);

Q_SIGNALS:
    void totalAssetsCountChanged();
    void photosLibraryCountChanged();
    void folderAssetCountsChanged();

private:
    Counts m_counts;
};

} // namespace glimmerdeck::ui
