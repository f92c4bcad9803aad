/*
 * Serves decoded screenshots from a hash, with a list beside it that keeps the same keys in the
 * order they were stored. A request looks in the hash first, drops the entry it finds if that has
 * outlived its time, and then loads through the source and stores what came back. The hash and the
 * list must change together, since eviction takes its victim from the front of the list.
 */
#include "analysis/ImageCacheService.h"

#include "logging/AppLogger.h"

#include <QThread>

#include <chrono>

namespace glimmerdeck {

namespace {
using LoggingConfig::Category;
}

ImageCacheService& ImageCacheService::shared() {
    static ImageCacheService* const instance = new ImageCacheService();
    return *instance;
}

ImageCacheService::ImageCacheService(std::shared_ptr<Clock> clock, library::ImageLoadingContext imageLoading)
    : m_clock(std::move(clock)), m_imageLoading(std::move(imageLoading)), m_thread(QThread::currentThread()) {}

// The comparison is strict: with the default of 30 seconds an entry exactly 30 seconds old is
// still served.
bool ImageCacheService::isExpired(const CachedImage& entry) const {
    const auto age = std::chrono::duration<double>(m_clock->continuousNow() - entry.cachedAt).count();
    return age > entry.ttl;
}

QCoro::Task<std::optional<QImage>> ImageCacheService::image(library::ScreenshotSource source, std::optional<double> ttl) {
    Q_ASSERT(QThread::currentThread() == m_thread);
    const QString key = source.id();
    if (const auto it = m_cache.constFind(key); it != m_cache.constEnd()) {
        if (!isExpired(it.value())) {
            AppLogger::debug(QStringLiteral("ImageCache: Cache hit for ") + key, Category::searchIndexing);
            co_return it.value().image;
        }
        removeImage(key);
    }
    // Other calls can run while this load is suspended, and nothing marks it as pending, so two
    // requests for one key may both load; the later store replaces the earlier.
    const library::ImageLoadResult result = co_await source.loadThumbnailImage(m_imageLoading, maxPixelSize);
    if (result.isSuccess() && !result.image().isNull()) {
        store(result.image(), key, ttl.value_or(defaultTTL));
        AppLogger::debug(QStringLiteral("ImageCache: Loaded and cached image for ") + key, Category::searchIndexing);
        co_return result.image();
    }
    AppLogger::warning(QStringLiteral("ImageCache: Failed to load image for ") + key, Category::searchIndexing);
    co_return std::nullopt;
}

void ImageCacheService::store(QImage image, const QString& assetId, std::optional<double> ttl) {
    Q_ASSERT(QThread::currentThread() == m_thread);
    pruneExpired();
    // Expired entries went first, so live ones are evicted only if the cache is still full. Making
    // room before inserting keeps the size at ten at most.
    while (m_cache.size() >= maxCacheSize) {
        if (m_insertionOrder.isEmpty()) break;
        const QString oldest = m_insertionOrder.first();
        removeImage(oldest);
        AppLogger::debug(QStringLiteral("ImageCache: Evicted oldest entry %1 (LRU)").arg(oldest), Category::searchIndexing);
    }
    // Removing the old entry moves the key to the end of the order; otherwise the list would hold
    // it twice.
    if (m_cache.contains(assetId)) removeImage(assetId);
    m_cache.insert(assetId, CachedImage{std::move(image), m_clock->continuousNow(), ttl.value_or(defaultTTL)});
    m_insertionOrder.append(assetId);
}

// Keys are collected first because removing from the hash would invalidate the iterator walking
// it.
void ImageCacheService::pruneExpired() {
    QStringList expired;
    for (auto it = m_cache.constBegin(); it != m_cache.constEnd(); ++it)
        if (isExpired(it.value())) expired.append(it.key());
    for (const QString& key : expired) removeImage(key);
    if (!expired.isEmpty())
        AppLogger::debug(QStringLiteral("ImageCache: Pruned %1 expired entries").arg(expired.size()),
                         Category::searchIndexing);
}

void ImageCacheService::removeImage(const QString& assetId) {
    m_cache.remove(assetId);
    m_insertionOrder.removeAll(assetId);
}

void ImageCacheService::clearCache() {
    const auto count = m_cache.size();
    m_cache.clear();
    m_insertionOrder.clear();
    AppLogger::debug(QStringLiteral("ImageCache: Cleared %1 cached images").arg(count), Category::searchIndexing);
}

} // namespace glimmerdeck
