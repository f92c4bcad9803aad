#pragma once

#include "platform/photos/PhotoAsset.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace glimmerdeck::sources {

// The library items resolved so far, by local identifier, so that loads after a fetch need no lookup.
// Bounded: past the capacity the key inserted first goes first; storing a key again replaces its item
// but keeps its place. Thread-safe.
class ResolvedPhotoAssetCache {
public:
    static constexpr std::size_t defaultCapacity = 4096;

    explicit ResolvedPhotoAssetCache(std::size_t capacity = defaultCapacity) : m_capacity(capacity) {}

    void insert(const platform::PhotoAsset& asset);
    std::optional<platform::PhotoAsset> find(const QString& localIdentifier) const;
    std::size_t size() const;
    // The keys, oldest first insertion first.
    std::deque<QString> insertionOrder() const;

private:
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    QHash<QString, platform::PhotoAsset> m_assets;
    std::deque<QString> m_insertionOrder;
};

} // namespace glimmerdeck::sources
