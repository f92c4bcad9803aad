/*
 * Pairs a hash for lookup with a queue of keys for eviction; both change under one mutex, and
 * callers get copies.
 */
#include "sources/ResolvedPhotoAssetCache.h"

namespace glimmerdeck::sources {

void ResolvedPhotoAssetCache::insert(const platform::PhotoAsset& asset) {
    std::lock_guard lock(m_mutex);
    auto it = m_assets.find(asset.localIdentifier);
    // A known key leaves before the queue is touched, so each key stands there once.
    if (it != m_assets.end()) {
        *it = asset;
        return;
    }
    m_assets.insert(asset.localIdentifier, asset);
    m_insertionOrder.push_back(asset.localIdentifier);
    // With capacity 2, inserting a, b, a, c evicts a, since its second insert did not move it.
    while (m_insertionOrder.size() > m_capacity) {
        m_assets.remove(m_insertionOrder.front());
        m_insertionOrder.pop_front();
    }
}

std::optional<platform::PhotoAsset> ResolvedPhotoAssetCache::find(const QString& localIdentifier) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_assets.constFind(localIdentifier);
    if (it == m_assets.constEnd()) return std::nullopt;
    return *it;
}

std::size_t ResolvedPhotoAssetCache::size() const {
    std::lock_guard lock(m_mutex);
    return std::size_t(m_assets.size());
}

std::deque<QString> ResolvedPhotoAssetCache::insertionOrder() const {
    std::lock_guard lock(m_mutex);
    return m_insertionOrder;
}

} // namespace glimmerdeck::sources
