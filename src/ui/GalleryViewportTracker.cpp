/*
 * Remembers the listed screenshots and which of them are on screen, and hands the visible ones to
 * the detail image coordinator in list order. Each change of the list or of the visible ids ends
 * in a new hand-over. Ids are turned into positions through two hash tables, one for files and one
 * for Photos items.
 */
#include "ui/GalleryViewportTracker.h"

#include "ui/DetailImageCoordinator.h"

#include <algorithm>
#include <vector>

namespace glimmerdeck::ui {

void GalleryViewportTracker::updateAssets(const library::ScreenshotSourceSet& assets,
                                          DetailImageCoordinator* coordinator) {
    // The views point into the new list, so it is kept before they are made.
    m_assets = assets;
    const auto photosCount = qsizetype(std::ranges::count_if(m_assets, [](const auto& a) { return a.photosAsset(); }));
    QHash<QStringView, qsizetype> files;
    QHash<QStringView, qsizetype> photos;
    files.reserve(qsizetype(m_assets.size()) - photosCount);
    photos.reserve(photosCount);
    qsizetype position = 0;
    for (const library::ScreenshotSource& asset : m_assets) {
        if (const auto* item = asset.photosAsset()) {
            // One counter serves both tables, so positions index m_assets directly: file, Photos
            // item, file gives files 0 and 2 and Photos 1.
            photos.insert(QStringView(item->localIdentifier), position++);
        } else {
            files.insert(QStringView(asset.customAsset()->id), position++);
        }
    }
    // Until both tables are replaced, the old ones hold views into the previous list's strings, so
    // no lookup may come before this point.
    m_filePositions = std::move(files);
    m_photosPositions = std::move(photos);
    m_visible.removeIf([this](const QString& id) { return !positionOf(id); });
    prefetchVisibleAssets(coordinator);
}

void GalleryViewportTracker::setVisibleAssetIDs(QSet<QString> assetIDs, DetailImageCoordinator* coordinator) {
    // Ids that are not listed are kept here and skipped by the hand-over; the next updateAssets
    // drops those still unlisted.
    m_visible = std::move(assetIDs);
    prefetchVisibleAssets(coordinator);
}

void GalleryViewportTracker::prefetchVisibleAssets(DetailImageCoordinator* coordinator) const {
    if (!coordinator) return;
    // Ids without a position are not listed, so they are left out rather than sorted last.
    std::vector<qsizetype> positions;
    positions.reserve(std::size_t(m_visible.size()));
    for (const QString& id : m_visible) {
        if (const auto position = positionOf(id)) positions.push_back(*position);
    }
    // The set has no order of its own; positions 7, 2, 5 become 2, 5, 7.
    std::sort(positions.begin(), positions.end());
    std::vector<library::ScreenshotSource> visible;
    visible.reserve(positions.size());
    for (const qsizetype position : positions) visible.push_back(m_assets[std::size_t(position)]);
    coordinator->updateVisibleAssets(visible, detailTargetSize);
}

// Photos ids carry a prefix that the table's keys lack, so it is cut off as a view, without
// copying the string.
std::optional<qsizetype> GalleryViewportTracker::positionOf(const QString& assetID) const {
    const QString& prefix = library::PhotosAsset::idPrefix;
    const bool isPhotos = assetID.startsWith(prefix);
    const QHash<QStringView, qsizetype>& positions = isPhotos ? m_photosPositions : m_filePositions;
    const auto it = positions.constFind(isPhotos ? QStringView(assetID).sliced(prefix.size()) : QStringView(assetID));
    if (it == positions.cend()) return std::nullopt;
    return *it;
}

} // namespace glimmerdeck::ui
