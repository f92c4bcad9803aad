/*
 * Turns the set of visible ids into a sorted list of screenshots: both setters store their input
 * and then publish, and publishing looks each id up as a position in the list held here.
 */
#include "ui/gallery/GalleryViewportTracker.h"

#include "ui/images/DetailImageCoordinator.h"

#include <algorithm>
#include <vector>

namespace glimmerdeck::ui {

GalleryViewportTracker::GalleryViewportTracker(ScreenshotLookup screenshotFor) : m_screenshotFor(std::move(screenshotFor)) {}

void GalleryViewportTracker::updateAssets(const library::ScreenshotSourceSet& assets,
                                          DetailImageCoordinator* coordinator) {
    m_assets = assets;
    // Must follow the assignment above, because positionOf() searches m_assets: the other way
    // round, ids would be tested against the old list.
    m_visible.removeIf([this](const QString& id) { return !positionOf(id); });
    prefetchVisibleAssets(coordinator);
}

void GalleryViewportTracker::setVisibleAssetIDs(QSet<QString> assetIDs, DetailImageCoordinator* coordinator) {
    m_visible = std::move(assetIDs);
    prefetchVisibleAssets(coordinator);
}

void GalleryViewportTracker::prefetchVisibleAssets(DetailImageCoordinator* coordinator) const {
    if (!coordinator) return;
    // Ids without a position are not listed, so they are left out rather than sorted last.
    std::vector<std::size_t> positions;
    positions.reserve(std::size_t(m_visible.size()));
    for (const QString& id : m_visible) {
        if (const auto position = positionOf(id)) positions.push_back(*position);
    }
    // A QSet has no order of its own, so cells at positions 7, 2 and 5 are handed over as 2, 5, 7.
    std::sort(positions.begin(), positions.end());
    std::vector<library::ScreenshotSource> visible;
    visible.reserve(positions.size());
    for (const std::size_t position : positions) visible.push_back(m_assets[position]);
    coordinator->updateVisibleAssets(visible, detailTargetSize);
}

std::optional<std::size_t> GalleryViewportTracker::positionOf(const QString& assetID) const {
    // An empty lookup, an id it does not know and a screenshot outside the list all give no
    // position.
    const std::optional<library::ScreenshotSource> screenshot = m_screenshotFor ? m_screenshotFor(assetID) : std::nullopt;
    return screenshot ? m_assets.indexOf(*screenshot) : std::nullopt;
}

} // namespace glimmerdeck::ui
