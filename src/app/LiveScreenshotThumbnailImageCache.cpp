#include "app/LiveScreenshotThumbnailImageCache.h"

#include "library/ImageFileRoutines.h"

#include <algorithm>

namespace glimmerdeck::app {

LiveScreenshotThumbnailImageCache::LiveScreenshotThumbnailImageCache(
    std::unique_ptr<platform::MemoryPressureSource> pressure)
    : m_pressure(std::move(pressure)) {
    m_index.reserve(countLimit + 1);
    if (m_pressure) m_pressure->start([this](platform::MemoryPressureEvents events) { trim(events); });
}

std::optional<QImage> LiveScreenshotThumbnailImageCache::cachedImage(const library::ScreenshotSource& asset,
                                                                     std::optional<QSizeF> target) {
    // Formed before the lock: the id and revision texts are built from the source's fields.
    const QString id = asset.id();
    const QString revision = asset.revision();
    std::lock_guard lock(m_mutex);
    const auto found = m_index.constFind(id);
    if (found == m_index.cend()) return std::nullopt;
    const Entries::iterator entry = *found;
    if (entry->revision != revision) return std::nullopt;
    if (target && !library::coversTargetSize(entry->image, target->width(), target->height())) return std::nullopt;
    m_entries.splice(m_entries.begin(), m_entries, entry);
    return entry->image;
}

void LiveScreenshotThumbnailImageCache::storeImage(const QImage& image, const library::ScreenshotSource& asset) {
    if (image.isNull()) return;
    const std::int64_t cost = std::int64_t(image.bytesPerLine()) * image.height();
    if (cost > costLimit) return;
    // The entry's list node is made here and only spliced in under the lock.
    Entries stored;
    stored.push_back({asset.id(), asset.revision(), image, std::max(image.width(), image.height()), cost});
    const Entry& entry = stored.front();
    Entries released;
    std::lock_guard lock(m_mutex);
    if (const auto found = m_index.constFind(entry.id); found != m_index.cend()) {
        const Entries::iterator existing = *found;
        if (existing->revision == entry.revision && existing->longestEdge >= entry.longestEdge) return;
        release(existing, released);
    }
    m_cost += cost;
    m_entries.splice(m_entries.begin(), stored);
    m_index.insert(entry.id, m_entries.begin());
    releaseWhile([this] { return int(m_entries.size()) > countLimit || m_cost > costLimit; }, released);
}

void LiveScreenshotThumbnailImageCache::removeImage(const QString& assetID) {
    Entries released;
    std::lock_guard lock(m_mutex);
    if (const auto found = m_index.constFind(assetID); found != m_index.cend()) release(*found, released);
}

void LiveScreenshotThumbnailImageCache::removeAll() {
    Entries released;
    std::lock_guard lock(m_mutex);
    released.swap(m_entries);
    m_index.clear();
    m_cost = 0;
}

int LiveScreenshotThumbnailImageCache::storedCount() const {
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

std::int64_t LiveScreenshotThumbnailImageCache::storedCost() const {
    std::lock_guard lock(m_mutex);
    return m_cost;
}

void LiveScreenshotThumbnailImageCache::trim(platform::MemoryPressureEvents events) {
    if (events.testFlag(platform::MemoryPressureEvent::critical)) {
        removeAll();
        return;
    }
    if (!events.testFlag(platform::MemoryPressureEvent::warning)) return;
    Entries released;
    std::lock_guard lock(m_mutex);
    const std::size_t keep = m_entries.size() / 2;
    releaseWhile([this, keep] { return m_entries.size() > keep; }, released);
}

template<typename Predicate>
void LiveScreenshotThumbnailImageCache::releaseWhile(Predicate keepGoing, Entries& released) {
    while (!m_entries.empty() && keepGoing()) release(std::prev(m_entries.end()), released);
}

void LiveScreenshotThumbnailImageCache::release(Entries::iterator entry, Entries& released) {
    m_cost -= entry->cost;
    m_index.remove(entry->id);
    released.splice(released.end(), m_entries, entry);
}

} // namespace glimmerdeck::app
