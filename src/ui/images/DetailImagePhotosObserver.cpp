/*
 * Keeps a snapshot of each watched Photos item and, when the library changes, fetches each one
 * again and compares the two. A change runs in three steps: copy the snapshots under the lock,
 * fetch and compare without it, then lock again to store the differences and copy the callback. An
 * id has to be in the watch list before record() will keep its item.
 */
#include "ui/images/DetailImagePhotosObserver.h"

#include <vector>

namespace glimmerdeck::ui {

namespace {

bool sameSnapshot(const library::PhotosAsset& a, const library::PhotosAsset& b) {
    return a.localIdentifier == b.localIdentifier && a.creationDate == b.creationDate && a.pixelWidth == b.pixelWidth &&
           a.pixelHeight == b.pixelHeight && a.contentRevision == b.contentRevision;
}

} // namespace

DetailImagePhotosObserver::DetailImagePhotosObserver(Fetch fetch)
    : m_fetch(fetch ? std::move(fetch) : Fetch([](const QString& localIdentifier) {
          return library::PhotosAsset::fetch(library::PhotosLibraryService::shared().get(), localIdentifier);
      })) {}

void DetailImagePhotosObserver::record(const library::PhotosAsset& asset) {
    const QString id = asset.id();
    const std::lock_guard lock(m_mutex);
    // A load may finish after its id has left the watch list; its item is dropped here, so the
    // table holds only watched ids.
    if (m_watched.contains(id)) m_assets.insert(id, asset);
}

void DetailImagePhotosObserver::photoLibraryDidChange() {
    std::vector<std::pair<QString, library::PhotosAsset>> recorded;
    {
        const std::lock_guard lock(m_mutex);
        for (auto it = m_assets.cbegin(); it != m_assets.cend(); ++it) recorded.emplace_back(it.key(), it.value());
    }
    // Fetched outside the lock: a fetch may list the library folder, and record() must not wait on it.
    std::vector<std::pair<QString, std::optional<library::PhotosAsset>>> changes;
    for (const auto& [id, before] : recorded) {
        auto after = m_fetch(before.localIdentifier);
        if (!after || !sameSnapshot(*after, before)) changes.emplace_back(id, std::move(after));
    }
    QSet<QString> changedIDs;
    Changed changed;
    {
        const std::lock_guard lock(m_mutex);
        for (auto& [id, after] : changes) {
            changedIDs.insert(id);
            const auto it = m_assets.find(id);
            // setWatched() may have dropped the id while the lock was free. It is still reported,
            // but its snapshot is not put back.
            if (it == m_assets.end()) continue;
            if (after) {
                *it = std::move(*after);
            } else {
                // A vanished item is reported once: without a snapshot, later changes no longer
                // fetch it until record() brings it again.
                m_assets.erase(it);
            }
        }
        // Copied so that it can be called unlocked; a callback that calls setWatched() would
        // otherwise block on this non-recursive mutex.
        changed = m_changed;
    }
    if (changed && !changedIDs.isEmpty()) changed(changedIDs);
}

void DetailImagePhotosObserver::setWatched(QSet<QString> assetIDs) {
    const std::lock_guard lock(m_mutex);
    m_watched = std::move(assetIDs);
    m_assets.removeIf([this](const auto& entry) { return !m_watched.contains(entry.key()); });
}

void DetailImagePhotosObserver::setChanged(Changed changed) {
    const std::lock_guard lock(m_mutex);
    m_changed = std::move(changed);
}

} // namespace glimmerdeck::ui
