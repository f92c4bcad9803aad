// Pixel loading of ScreenshotSource: Photos items through the context's Photos image loader, files
// decoded here on the thread pool once the context's decode limiter lets them.
#include "library/ScreenshotSource.h"

#include "core/AsyncKit.h"
#include "core/AsyncSemaphore.h"
#include "library/ImageFileRoutines.h"
#include "library/ImageLoadingContext.h"
#include "library/PhotosLibraryService.h"

#include <QImageReader>

#include <algorithm>

namespace glimmerdeck::library {

namespace {

// Raises each side on its own, so the aspect ratio may change: 200 by 20 becomes 200 by 64, and an
// empty 0 by 0 becomes 64 by 64.
QSizeF raisedTo64(QSizeF size) { return {std::max(size.width(), 64.0), std::max(size.height(), 64.0)}; }

// A decode permit, or nothing when `token` is cancelled while waiting for one.
QCoro::Task<std::optional<AsyncSemaphore::Permit>> decodePermit(AsyncSemaphore* limiter, CancellationToken token) {
    // Only cancellation becomes an empty result; any other exception still reaches the awaiting
    // caller.
    try {
        auto acquiring = limiter->acquire(std::move(token));
        co_return co_await std::move(acquiring);
    } catch (const CancellationError&) {
        co_return std::nullopt;
    }
}

// Takes no token and does not consult the thumbnail cache: every call for a file decodes it again.
QCoro::Task<ImageLoadResult> thumbnailImage(ScreenshotSource source, ImageLoadingContext context, int maxPixelSize) {
    if (source.photosAsset()) {
        if (!context.photos) co_return ImageLoadResult::permanentFailure(ImageLoadFailureReason::photosAssetUnavailable);
        auto load = context.photos->imageLoader().loadProcessingImageWithResult(source, maxPixelSize);
        co_return co_await std::move(load);
    }
    // A source that is not a Photos asset must hold a custom asset, whose id is used as the file
    // path. The same holds in the other loaders below.
    const QString path = source.customAsset()->id;
    auto acquiring = context.decodeLimiter->acquire();
    // The permit is a local of the coroutine, so it is held until the decode awaited below has
    // finished.
    const auto permit = co_await std::move(acquiring);
    auto decode = runOn(Executor::pool(), [path, maxPixelSize] {
        // Taken before the file is opened, so that the diagnostics of a failed decode receive the
        // state the file had beforehand.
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

// For a file the order is cache, permit, decode, store. `isPrefetch` and `onPreview` matter only
// to Photos items; a file never calls the preview callback.
QCoro::Task<ImageLoadResult> thumbnailResult(ScreenshotSource source, ImageLoadingContext context, QSizeF target,
                                             bool isPrefetch, ScreenshotSource::PreviewCallback onPreview,
                                             CancellationToken token) {
    if (token.isCancelled()) co_return ImageLoadResult::cancelled();
    const QSizeF raised = raisedTo64(target);
    if (source.photosAsset()) {
        if (!context.photos) co_return ImageLoadResult::permanentFailure(ImageLoadFailureReason::photosAssetUnavailable);
        auto load =
            context.photos->imageLoader().loadThumbnailCGImageWithResult(source, raised, isPrefetch, std::move(onPreview),
                                                                         token);
        co_return co_await std::move(load);
    }
    const QString path = source.customAsset()->id;
    const auto cache = context.thumbnailCache;
    if (cache) {
        // A hit returns before a permit is requested, so cached thumbnails do not wait behind
        // running decodes.
        if (auto hit = cache->cachedImage(source, raised)) co_return ImageLoadResult::success(*hit);
    }
    auto acquiring = decodePermit(context.decodeLimiter, token);
    auto permit = co_await std::move(acquiring);
    // The token is tested again because cancellation can arrive after the permit was granted but
    // before this coroutine goes on.
    if (!permit || token.isCancelled()) co_return ImageLoadResult::cancelled();
    auto decode = runOn(Executor::pool(), [path, raised, token] {
        return fileFittedThumbnailResult(path, raised.width(), raised.height(), token);
    });
    ImageLoadResult result = co_await std::move(decode);
    // Given back as soon as the decode ends, so that a waiting load can start before this one has
    // stored its result.
    permit->release();
    // A load cancelled during the decode reports cancellation even if an image was produced, and
    // that image is not cached.
    if (token.isCancelled()) co_return ImageLoadResult::cancelled();
    // Failures are not stored, so a later request tries the file again.
    if (result.isSuccess() && cache) cache->storeImage(result.image(), source);
    co_return result;
}

// Every failure, including cancellation, comes back as an empty optional without a reason.
// `registry` may be null; the asset is recorded before its image is requested, so it stays
// recorded even if that request yields nothing.
QCoro::Task<std::optional<QImage>> displayImage(ScreenshotSource source, ImageLoadingContext context, QSizeF target,
                                                bool allowsNetworkAccess, ResolvedAssetRegistry* registry,
                                                CancellationToken token) {
    if (token.isCancelled()) co_return std::nullopt;
    if (const auto* photos = source.photosAsset()) {
        const auto service = context.photos;
        if (!service) co_return std::nullopt;
        auto asset = service->fetchAsset(photos->localIdentifier);
        // Metadata recovery is tried only when the lookup by identifier finds nothing.
        if (!asset) asset = service->imageLoader().recoverAssetByMetadata(*photos);
        // An asset is accepted only under the identifier that the source names, so a recovered one
        // with a different identifier is neither recorded nor displayed.
        if (!asset || asset->localIdentifier != photos->localIdentifier || token.isCancelled()) co_return std::nullopt;
        if (registry) registry->record(*asset);
        auto request =
            service->imageLoader().requestDisplayCGImage(source, *asset, raisedTo64(target), allowsNetworkAccess, token);
        co_return co_await std::move(request);
    }
    const QString path = source.customAsset()->id;
    auto acquiring = decodePermit(context.decodeLimiter, token);
    const auto permit = co_await std::move(acquiring);
    if (!permit || token.isCancelled()) co_return std::nullopt;
    // The decoder gets one limit for the longer edge, not a box: a 300 by 20 target gives 300, and
    // 40 by 20 gives 64.
    const double maxPixelSize = std::max(std::max(target.width(), 64.0), std::max(target.height(), 64.0));
    // The decode does not receive the token, so cancellation takes effect only up to this point; a
    // decode that has started runs to its end and its image is returned.
    auto decode = runOn(Executor::pool(), [path, maxPixelSize] { return fileThumbnailImage(path, maxPixelSize); });
    QImage image = co_await std::move(decode);
    if (image.isNull()) co_return std::nullopt;
    co_return image;
}

// Takes neither a token nor a decode permit, and reduces a failed Photos load to an empty
// optional, dropping its reason.
QCoro::Task<std::optional<QImage>> fullImage(ScreenshotSource source, ImageLoadingContext context) {
    if (source.photosAsset()) {
        if (!context.photos) co_return std::nullopt;
        auto load = context.photos->imageLoader().loadImageWithResult(source, PhotosLibraryImageLoader::maximumSize);
        const ImageLoadResult result = co_await std::move(load);
        if (!result.isSuccess()) co_return std::nullopt;
        co_return result.image();
    }
    const QString path = source.customAsset()->id;
    auto decode = runOn(Executor::pool(), [path] {
        // The file's own longer edge becomes the size limit: 3000 by 2000 asks for 3000. If the
        // size cannot be read, the null image returned here turns into an empty optional below.
        const auto size = imageFileOrientedPixelSize(path);
        if (!size) return QImage();
        return fileThumbnailImage(path, std::max(size->width(), size->height()));
    });
    QImage image = co_await std::move(decode);
    if (image.isNull()) co_return std::nullopt;
    co_return image;
}

} // namespace

// Like the three loaders after it, passes a copy of this source to a free coroutine that takes it
// by value. The coroutine owns that copy and does not refer to `this`, so the source may be
// destroyed while the load is still running.
QCoro::Task<ImageLoadResult> ScreenshotSource::loadThumbnailImage(ImageLoadingContext context, int maxPixelSize) const {
    return thumbnailImage(*this, std::move(context), maxPixelSize);
}

QCoro::Task<ImageLoadResult> ScreenshotSource::loadThumbnailResult(ImageLoadingContext context, QSizeF targetSize,
                                                                   bool isPrefetch, PreviewCallback onPreview,
                                                                   CancellationToken token) const {
    return thumbnailResult(*this, std::move(context), targetSize, isPrefetch, std::move(onPreview), std::move(token));
}

QCoro::Task<std::optional<QImage>> ScreenshotSource::loadDisplayImage(ImageLoadingContext context, QSizeF targetSize,
                                                                      bool allowsNetworkAccess,
                                                                      ResolvedAssetRegistry* registry,
                                                                      CancellationToken token) const {
    return displayImage(*this, std::move(context), targetSize, allowsNetworkAccess, registry, std::move(token));
}

QCoro::Task<std::optional<QImage>> ScreenshotSource::loadFullImage(ImageLoadingContext context) const {
    return fullImage(*this, std::move(context));
}

} // namespace glimmerdeck::library
