#pragma once

#include "core/AsyncSemaphore.h"
#include "core/Clock.h"
#include "library/PhotosLibraryService.h"
#include "platform/photos/PhotoAssetProvider.h"
#include "sources/ResolvedPhotoAssetCache.h"

#include <QImage>
#include <QSizeF>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace glimmerdeck::sources {

// Turns the library's screenshots into pixels: processing images with a resource-data fallback,
// thumbnails with early previews, local previews, display images and full-size images. Each purpose
// has its own permit count (at most that many of its requests reach the library at once) and its
// own time-out on the injected clock; a load ends exactly once, whatever comes first of the
// library's answer, the caller's cancellation and the time-out.
//
// Thread-safe: loads may run at once from any thread with an event loop and resume there. The
// library's handlers run on its threads and touch only the request state, boxes and continuation;
// image data is decoded on the decode pools. The provider and clock must outlive every load.
class PhotosProviderImageLoader final : public library::PhotosLibraryImageLoader {
public:
    using PhotosAsset = library::PhotosAsset;
    using ImageLoadResult = library::ImageLoadResult;

    struct Dependencies {
        std::shared_ptr<platform::PhotoAssetProvider> provider;
        std::shared_ptr<Clock> clock;
        // Whether the network is reachable; read once per load, from any thread.
        std::function<bool()> isNetworkConnected;
    };

    static constexpr std::chrono::seconds processingTimeout{60};
    static constexpr std::chrono::seconds fullImageTimeout{60};
    static constexpr std::chrono::seconds resourceTimeout{30};
    static constexpr std::chrono::seconds thumbnailTimeout{12};
    static constexpr std::chrono::seconds previewTimeout{2};
    static constexpr std::chrono::seconds displayDataTimeout{4};
    static constexpr std::chrono::seconds displayImageTimeout{12};

    explicit PhotosProviderImageLoader(Dependencies dependencies);

    // The full-size (or target-size) image; no permit; degraded deliveries are skipped. A library that
    // never answers ends in a network failure after the time-out, and its late answer is dropped.
    QCoro::Task<ImageLoadResult> loadImageWithResult(library::ScreenshotSource source, QSizeF targetSize,
                                                     CancellationToken token = {}) override;
    // Data of a resolved item decoded at the larger target side; when that gives nothing and the
    // network is allowed, the display image, then the resource data.
    QCoro::Task<std::optional<QImage>> requestDisplayCGImage(library::ScreenshotSource source, PhotosAsset photosAsset,
                                                             QSizeF targetSize, bool allowsNetworkAccess,
                                                             CancellationToken token = {}) override;
    // A square request of the fitted side, opportunistic: degraded images go to `onPreview` on the main
    // thread while the request runs; after the time-out the latest preview stands in.
    QCoro::Task<ImageLoadResult> loadThumbnailCGImageWithResult(library::ScreenshotSource source, QSizeF targetSize,
                                                                bool isPrefetch,
                                                                library::ScreenshotSource::PreviewCallback onPreview,
                                                                CancellationToken token = {}) override;
    QCoro::Task<ImageLoadResult> loadProcessingImageWithResult(library::ScreenshotSource source, int maxPixelSize,
                                                               library::TaskPriority priority = library::TaskPriority::low,
                                                               CancellationToken token = {}) override;
    std::optional<PhotosAsset> recoverAssetByMetadata(const PhotosAsset& recorded) override;

    // The image for processing, long side at most maxPixelSize: the item's data decoded on the pool of
    // the caller's priority; on a failure the resource data is tried under the same processing permit.
    QCoro::Task<ImageLoadResult> loadProcessingImage(PhotosAsset asset, double maxPixelSize,
                                                     library::TaskPriority priority, CancellationToken token = {});
    // The bytes of the item's preferred image resource, decoded; none on every failure (each logged).
    QCoro::Task<std::optional<QImage>> loadAssetResourceCGImage(platform::PhotoAsset asset, double maxPixelSize,
                                                                CancellationToken token = {});
    // A quick local image (no network) within 2 s, or none.
    QCoro::Task<std::optional<QImage>> loadLocalThumbnailPreviewCGImage(PhotosAsset asset, QSizeF targetSize,
                                                                        CancellationToken token = {});
    // A display image at the target size; after the time-out or a cancel, the latest degraded image
    // when allowed, else none.
    QCoro::Task<std::optional<QImage>> loadDisplayImage(PhotosAsset asset, QSizeF targetSize,
                                                        bool allowsDegradedFallback, CancellationToken token = {});

    // The library item of a record: from the cache, else fetched by identifier, else recovered by its
    // creation date; cached when found.
    std::optional<platform::PhotoAsset> resolvePHAsset(const PhotosAsset& asset);
    void cacheResolvedAsset(const platform::PhotoAsset& asset);
    // The item among the screenshots created within a second of the record's date that carries the
    // record's identifier and revision; none when there is no such item. Never another item.
    std::optional<platform::PhotoAsset> recoverPhotoAsset(const PhotosAsset& recorded) const;
    const ResolvedPhotoAssetCache& resolvedAssets() const { return m_resolvedAssets; }

    // The first image of the data, upright, long side at most maxPixelSize (fraction dropped); null
    // when it does not decode.
    static QImage decodeImageData(const QByteArray& data, double maxPixelSize);
    // The first photo, alternate photo or full-size photo resource, else the first resource.
    static std::optional<platform::PhotoAssetResource>
    preferredImageResource(const std::vector<platform::PhotoAssetResource>& resources);

private:
    using DataRequest = std::function<platform::PhotoRequestID(platform::PhotoAssetProvider::ImageDataHandler)>;

    QCoro::Task<ImageLoadResult> loadProcessingCGImageResult(bool isNetworkConnected, double maxPixelSize,
                                                             library::TaskPriority priority, DataRequest request,
                                                             CancellationToken token);
    // The library item of a load's record, or none with the error line "Could not fetch PHAsset for
    // <id>" + `missing` (reported).
    std::optional<platform::PhotoAsset> resolveForLoad(const PhotosAsset* asset, const QString& id, const char* missing);
    QCoro::Task<std::optional<QImage>> requestDisplayData(platform::PhotoAsset asset, QSizeF targetSize,
                                                          bool allowsNetworkAccess, CancellationToken token);

    std::shared_ptr<platform::PhotoAssetProvider> m_provider;
    std::shared_ptr<Clock> m_clock;
    std::function<bool()> m_isNetworkConnected;

    AsyncSemaphore m_previewRequestSemaphore{8};
    AsyncSemaphore m_displayRequestSemaphore{2};
    AsyncSemaphore m_thumbnailRequestSemaphore{4};
    AsyncSemaphore m_processingRequestSemaphore{2};
    AsyncSemaphore m_assetResourceFallbackSemaphore{2};
    ResolvedPhotoAssetCache m_resolvedAssets;
};

} // namespace glimmerdeck::sources
