#include "ui/GalleryViewportTracker.h"

#include "ui/DetailImageCoordinator.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace glimmerdeck::ui {

void GalleryViewportTracker::updateAssets(const library::ScreenshotSourceSet& assets,
                                          DetailImageCoordinator* coordinator) {
    QHash<QString, library::ScreenshotSource> byID;
    QHash<QString, qsizetype> order;
    byID.reserve(qsizetype(assets.size()));
    order.reserve(qsizetype(assets.size()));
    qsizetype position = 0;
    for (const library::ScreenshotSource& asset : assets) {
        const QString id = asset.id();
        byID.insert(id, asset);
        order.insert(id, position++);
    }
    m_assets = std::move(byID);
    m_order = std::move(order);
    m_visible.removeIf([this](const QString& id) { return !m_assets.contains(id); });
    prefetchVisibleAssets(coordinator);
}

void GalleryViewportTracker::setVisibleAssetIDs(QSet<QString> assetIDs, DetailImageCoordinator* coordinator) {
    m_visible = std::move(assetIDs);
    prefetchVisibleAssets(coordinator);
}

void GalleryViewportTracker::prefetchVisibleAssets(DetailImageCoordinator* coordinator) const {
    if (!coordinator) return;
    std::vector<std::pair<qsizetype, const library::ScreenshotSource*>> placed;
    placed.reserve(std::size_t(m_visible.size()));
    for (const QString& id : m_visible) {
        const auto asset = m_assets.constFind(id);
        if (asset == m_assets.cend()) continue;
        placed.emplace_back(m_order.value(id, std::numeric_limits<qsizetype>::max()), &*asset);
    }
    std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<library::ScreenshotSource> visible;
    visible.reserve(placed.size());
    for (const auto& entry : placed) visible.push_back(*entry.second);
    coordinator->updateVisibleAssets(visible, detailTargetSize);
}

} // namespace glimmerdeck::ui
