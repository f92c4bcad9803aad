#pragma once

#include "core/CancellationToken.h"
#include "library/ImageLoadResult.h"
#include "library/PhotosAsset.h"
#include "library/PhotosLibraryDeletionResult.h"
#include "library/ScreenshotSource.h"

#include <QSizeF>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace glimmerdeck::library {

// How urgently a caller waits for a load: decoding follows it, interactive callers first.
enum class TaskPriority { background, low, medium, high };

// The Photos library's image loads that the library needs. The Photos subsystem implements it.
// Cancelling a load's token ends it early: loads with an image result give cancelled, the others none.
class PhotosLibraryImageLoader {
public:
    virtual ~PhotosLibraryImageLoader() = default;

    // The target size that asks for the item's full size.
    static inline const QSizeF maximumSize{-1, -1};

    // The image of a source at a target size; every case other than success means no image.
    virtual QCoro::Task<ImageLoadResult> loadImageWithResult(ScreenshotSource source, QSizeF targetSize,
                                                             CancellationToken token = {}) = 0;
    // A display-size image of a resolved item, or nothing.
    virtual QCoro::Task<std::optional<QImage>> requestDisplayCGImage(ScreenshotSource source, PhotosAsset photosAsset,
                                                                     QSizeF targetSize, bool allowsNetworkAccess,
                                                                     CancellationToken token = {}) = 0;
    // A thumbnail at a target size (sides at least 64).
    virtual QCoro::Task<ImageLoadResult> loadThumbnailCGImageWithResult(ScreenshotSource source, QSizeF targetSize,
                                                                        bool isPrefetch,
                                                                        ScreenshotSource::PreviewCallback onPreview,
                                                                        CancellationToken token = {}) = 0;
    // The image for processing, long side at most maxPixelSize, with the resource-data fallback.
    virtual QCoro::Task<ImageLoadResult> loadProcessingImageWithResult(ScreenshotSource source, int maxPixelSize,
                                                                       TaskPriority priority = TaskPriority::low,
                                                                       CancellationToken token = {}) = 0;
    // The item among the screenshots created within a second of the recorded date whose identity
    // matches, when the direct fetch found nothing.
    virtual std::optional<PhotosAsset> recoverAssetByMetadata(const PhotosAsset& recorded) = 0;

    // Empties the shared thumbnail cache (when one is installed); the loader's own state stays.
    void clearThumbnailCache();
};

// The one Photos service of the process, installed at start-up. Without one installed, Photos
// items cannot be fetched or loaded.
class PhotosLibraryService {
public:
    virtual ~PhotosLibraryService() = default;

    virtual PhotosLibraryImageLoader& imageLoader() = 0;
    // A snapshot of the item with exactly this local identifier.
    virtual std::optional<PhotosAsset> fetchAsset(const QString& localIdentifier) = 0;
    // Deletes, in one change, those of the items that still exist (nobody is asked; the caller asks
    // first). Resumes the awaiting coroutine on its own thread with the library's answer; with no
    // item left to delete, success at once.
    virtual QCoro::Task<PhotosLibraryDeletionResult> deleteAssets(QStringList localIdentifiers) = 0;

    static std::shared_ptr<PhotosLibraryService> shared();
    static void setShared(std::shared_ptr<PhotosLibraryService> service);
};

// Collects Photos items resolved by display loads, for the ids it was asked to collect.
class ResolvedAssetRegistry {
public:
    virtual ~ResolvedAssetRegistry() = default;
    virtual void record(const PhotosAsset& asset) = 0;
};

// The shell's memory-bounded cache of decoded thumbnails, one entry per screenshot id, each entry for
// the revision it was decoded from: a lookup for another revision of the screenshot misses. Installed
// by the shell; without one thumbnails are decoded every time. Every operation may be called from any
// thread and never decodes or waits on I/O.
class ScreenshotThumbnailImageCache {
public:
    virtual ~ScreenshotThumbnailImageCache() = default;
    // The image cached for this revision of the screenshot. Without a target: whatever its size; with
    // one: only when it covers the target (coversTargetSize).
    virtual std::optional<QImage> cachedImage(const ScreenshotSource& asset, std::optional<QSizeF> target) = 0;
    // Caches the image for the screenshot's revision. An entry of the same revision whose longest edge
    // is at least the image's stays; an entry of another revision is replaced.
    virtual void storeImage(const QImage& image, const ScreenshotSource& asset) = 0;
    virtual void removeImage(const QString& assetID) = 0;
    // Drops every entry.
    virtual void removeAll() = 0;

    static std::shared_ptr<ScreenshotThumbnailImageCache> shared();
    static void setShared(std::shared_ptr<ScreenshotThumbnailImageCache> cache);
};

} // namespace glimmerdeck::library
