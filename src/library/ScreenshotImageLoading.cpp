// Pixel loading of ScreenshotSource: Photos items through the Photos image loader, files decoded here
// under the process-wide decode limiter, on the thread pool.
#include "library/ScreenshotSource.h"

#include "core/AsyncKit.h"
#include "library/ImageFileRoutines.h"
#include "library/LocalImageDecodeLimiter.h"
#include "library/PhotosLibraryService.h"

#include <QImageReader>

#include <algorithm>

namespace glimmerdeck::library {

namespace {

QSizeF raisedTo64(QSizeF size) { return {std::max(size.width(), 64.0), std::max(size.height(), 64.0)}; }

QCoro::Task<ImageLoadResult> thumbnailImage(ScreenshotSource source, int maxPixelSize) {
    if (source.photosAsset()) {
        const auto service = PhotosLibraryService::shared();
        if (!service) co_return ImageLoadResult::permanentFailure(ImageLoadFailureReason::photosAssetUnavailable);
        auto load = service->imageLoader().loadProcessingImageWithResult(source, maxPixelSize);
        co_return co_await std::move(load);
    }
    const QString path = source.customAsset()->id;
    auto& limiter = LocalImageDecodeLimiter::shared();
    co_await limiter.wait();
    DecodePermit permit(limiter);
    auto decode = runOn(Executor::pool(), [path, maxPixelSize] {
        const auto before = ScreenshotFileRevision::read(path);
        const auto image = platform::ImageSource::open(path);
        if (!image) return ImageLoadResult::permanentFailure(ImageLoadFailureReason::fileImageSourceUnavailable);
        QImage thumbnail = createImageSourceThumbnail(*image, maxPixelSize);
        if (thumbnail.isNull()) {
            return ImageLoadResult::permanentFailure(ImageLoadFailureReason::fileDecodeFailed,
                                                     fileDecodeDiagnostics(before, path, *image));
        }
        return ImageLoadResult::success(std::move(thumbnail));
    });
    co_return co_await std::move(decode);
}

QCoro::Task<ImageLoadResult> thumbnailResult(ScreenshotSource source, QSizeF target, bool isPrefetch,
                                             ScreenshotSource::PreviewCallback onPreview, CancellationToken token) {
    if (token.isCancelled()) co_return ImageLoadResult::cancelled();
    const QSizeF raised = raisedTo64(target);
    if (source.photosAsset()) {
        const auto service = PhotosLibraryService::shared();
        if (!service) co_return ImageLoadResult::permanentFailure(ImageLoadFailureReason::photosAssetUnavailable);
        auto load = service->imageLoader().loadThumbnailCGImageWithResult(source, raised, isPrefetch, std::move(onPreview));
        co_return co_await std::move(load);
    }
    const QString path = source.customAsset()->id;
    const auto cache = ScreenshotThumbnailImageCache::shared();
    if (cache) {
        if (auto hit = cache->image(path, raised.width(), raised.height())) co_return ImageLoadResult::success(*hit);
    }
    auto& limiter = LocalImageDecodeLimiter::shared();
    co_await limiter.wait();
    DecodePermit permit(limiter);
    if (token.isCancelled()) co_return ImageLoadResult::cancelled();
    auto decode = runOn(Executor::pool(), [path, raised, token] {
        return fileFittedThumbnailResult(path, raised.width(), raised.height(), token);
    });
    ImageLoadResult result = co_await std::move(decode);
    permit.release();
    if (token.isCancelled()) co_return ImageLoadResult::cancelled();
    if (result.isSuccess() && cache) cache->store(result.image(), path);
    co_return result;
}

QCoro::Task<std::optional<QImage>> displayImage(ScreenshotSource source, QSizeF target, bool allowsNetworkAccess,
                                                ResolvedAssetRegistry* registry, CancellationToken token) {
    if (token.isCancelled()) co_return std::nullopt;
    if (const auto* photos = source.photosAsset()) {
        const auto service = PhotosLibraryService::shared();
        if (!service) co_return std::nullopt;
        auto asset = service->fetchAsset(photos->localIdentifier);
        if (!asset) asset = service->imageLoader().recoverAssetByMetadata(*photos);
        if (!asset || asset->localIdentifier != photos->localIdentifier || token.isCancelled()) co_return std::nullopt;
        if (registry) registry->record(*asset);
        auto request =
            service->imageLoader().requestDisplayCGImage(source, *asset, raisedTo64(target), allowsNetworkAccess);
        co_return co_await std::move(request);
    }
    const QString path = source.customAsset()->id;
    auto& limiter = LocalImageDecodeLimiter::shared();
    co_await limiter.wait();
    DecodePermit permit(limiter);
    if (token.isCancelled()) co_return std::nullopt;
    const double maxPixelSize = std::max(std::max(target.width(), 64.0), std::max(target.height(), 64.0));
    auto decode = runOn(Executor::pool(), [path, maxPixelSize] { return fileThumbnailImage(path, maxPixelSize); });
    QImage image = co_await std::move(decode);
    if (image.isNull()) co_return std::nullopt;
    co_return image;
}

QCoro::Task<std::optional<QImage>> fullImage(ScreenshotSource source) {
    if (source.photosAsset()) {
        const auto service = PhotosLibraryService::shared();
        if (!service) co_return std::nullopt;
        auto load = service->imageLoader().loadImageWithResult(source, PhotosLibraryImageLoader::maximumSize);
        const ImageLoadResult result = co_await std::move(load);
        if (!result.isSuccess()) co_return std::nullopt;
        co_return result.image();
    }
    const QString path = source.customAsset()->id;
    auto decode = runOn(Executor::pool(), [path] {
        const auto size = imageFileOrientedPixelSize(path);
        if (!size) return QImage();
        return fileThumbnailImage(path, std::max(size->width(), size->height()));
    });
    QImage image = co_await std::move(decode);
    if (image.isNull()) co_return std::nullopt;
    co_return image;
}

} // namespace

QCoro::Task<ImageLoadResult> ScreenshotSource::loadThumbnailImage(int maxPixelSize) const {
    return thumbnailImage(*this, maxPixelSize);
}

QCoro::Task<ImageLoadResult> ScreenshotSource::loadThumbnailResult(QSizeF targetSize, bool isPrefetch,
                                                                   PreviewCallback onPreview,
                                                                   CancellationToken token) const {
    return thumbnailResult(*this, targetSize, isPrefetch, std::move(onPreview), std::move(token));
}

QCoro::Task<std::optional<QImage>> ScreenshotSource::loadDisplayImage(QSizeF targetSize, bool allowsNetworkAccess,
                                                                      ResolvedAssetRegistry* registry,
                                                                      CancellationToken token) const {
    return displayImage(*this, targetSize, allowsNetworkAccess, registry, std::move(token));
}

QCoro::Task<std::optional<QImage>> ScreenshotSource::loadFullImage() const { return fullImage(*this); }

} // namespace glimmerdeck::library
