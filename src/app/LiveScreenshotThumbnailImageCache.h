#pragma once

#include "library/PhotosLibraryService.h"
#include "platform/memorypressure/MemoryPressureSource.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace glimmerdeck::app {

// The process's thumbnail cache: least recently used entries go first once either bound is passed, at
// most countLimit entries and costLimit bytes, an entry's cost being its bytesPerLine() * height().
// A lookup that answers counts as a use; one that misses (other revision, too small) does not. An
// image that alone exceeds costLimit is not cached.
//
// Every operation holds one mutex for the hash lookup and the list update only: images are implicitly
// shared, so a lookup copies a reference; the caller has decoded before it stores, and dropped images
// are freed after the mutex is released. Memory pressure trims from the source's own thread: a warning
// drops the least recently used half (repeated warnings keep halving), critical drops everything;
// normal changes nothing.
class LiveScreenshotThumbnailImageCache final : public library::ScreenshotThumbnailImageCache {
public:
    static constexpr int countLimit = 300;
    static constexpr std::int64_t costLimit = 128 * 1024 * 1024;

    // Starts `pressure` when given; destroying the cache stops it before any entry goes.
    explicit LiveScreenshotThumbnailImageCache(std::unique_ptr<platform::MemoryPressureSource> pressure = nullptr);
    LiveScreenshotThumbnailImageCache(const LiveScreenshotThumbnailImageCache&) = delete;
    LiveScreenshotThumbnailImageCache& operator=(const LiveScreenshotThumbnailImageCache&) = delete;

    std::optional<QImage> cachedImage(const library::ScreenshotSource& asset, std::optional<QSizeF> target) override;
    void storeImage(const QImage& image, const library::ScreenshotSource& asset) override;
    void removeImage(const QString& assetID) override;
    void removeAll() override;

    // Entries stored minus those evicted or removed: the number held now.
    int storedCount() const;
    // The summed cost of the entries held now.
    std::int64_t storedCost() const;

private:
    struct Entry {
        QString id;
        QString revision;
        QImage image;
        int longestEdge;
        std::int64_t cost;
    };
    using Entries = std::list<Entry>; // most recently used first

    void trim(platform::MemoryPressureEvents events);
    // Under m_mutex, these move entries out into `released`, which the caller destroys after
    // unlocking, so no image is freed while a lookup may wait.
    void release(Entries::iterator entry, Entries& released);
    // From the least recently used end while `keepGoing()` holds.
    template<typename Predicate>
    void releaseWhile(Predicate keepGoing, Entries& released);

    mutable std::mutex m_mutex;
    Entries m_entries;
    QHash<QString, Entries::iterator> m_index;
    std::int64_t m_cost = 0;
    // Last, so it stops first: its handler touches the members above.
    std::unique_ptr<platform::MemoryPressureSource> m_pressure;
};

} // namespace glimmerdeck::app
