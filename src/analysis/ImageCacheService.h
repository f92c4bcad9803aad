#pragma once

#include "core/Clock.h"
#include "library/ImageLoadingContext.h"
#include "library/ScreenshotSource.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QStringList>

#include <memory>
#include <optional>

class QThread;

namespace glimmerdeck {

// A few recently decoded screenshots, kept for a short time so that work looking at the same
// screenshots several times in a row decodes each once. Entries expire after their time to live; the
// oldest stored entry makes room when the cache is full (reading does not refresh an entry).
// Confined to the thread that created it.
class ImageCacheService {
public:
    struct CachedImage {
        QImage image;
        Nanoseconds cachedAt{0}; // continuous clock
        double ttl = 0;          // seconds
    };

    static constexpr double defaultTTL = 30.0;
    static constexpr int maxCacheSize = 10;
    static constexpr int maxPixelSize = 1200;

    static ImageCacheService& shared();

    // Screenshots are loaded through `imageLoading`.
    explicit ImageCacheService(std::shared_ptr<Clock> clock = Clock::system(),
                               library::ImageLoadingContext imageLoading = library::ImageLoadingContext::shared());

    QCoro::Task<std::optional<QImage>> image(library::ScreenshotSource source, std::optional<double> ttl = std::nullopt);
    void store(QImage image, const QString& assetId, std::optional<double> ttl = std::nullopt);
    void clearCache();
    void pruneExpired();
    void removeImage(const QString& assetId);

    qsizetype count() const { return m_cache.size(); }
    const QStringList& insertionOrder() const { return m_insertionOrder; }

private:
    bool isExpired(const CachedImage& entry) const;

    std::shared_ptr<Clock> m_clock;
    library::ImageLoadingContext m_imageLoading;
    QHash<QString, CachedImage> m_cache;
    QStringList m_insertionOrder;
    QThread* m_thread;
};

} // namespace glimmerdeck
