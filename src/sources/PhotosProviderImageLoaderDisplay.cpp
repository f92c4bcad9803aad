// The loads that feed the user interface: thumbnails with early previews, local previews and
// display images.
#include "sources/PhotosProviderImageLoader.h"

#include "core/Executor.h"
#include "library/ImageFileRoutines.h"
#include "sources/ImageRequestFailure.h"
#include "sources/LockedValueBox.h"
#include "sources/PhotoAssetSnapshot.h"
#include "sources/PhotoRequest.h"
#include "sources/PhotosDecodeQueues.h"
#include "sources/PhotosLog.h"
#include "sources/RequestTimeout.h"


#include <algorithm>

namespace glimmerdeck::sources {

using library::ImageLoadFailureReason;
using platform::PhotoDeliveryMode;
using platform::PhotoImageRequestOptions;
using platform::PhotoResizeMode;
using platform::PhotoResultInfo;

namespace {

// A delivered image as a bitmap that fits the target (never enlarged), or none.
std::optional<QImage> fittedBitmap(const QImage& image, QSizeF target) {
    // A null picture becomes none here, so callers can tell a delivery without a usable image from
    // a real bitmap and fall back to something else.
    if (image.isNull()) return std::nullopt;
    if (auto downscaled = library::downscaledImage(image, target.width(), target.height())) return downscaled;
    return library::normalizedImage(image);
}

// Reduces a target to the single pixel bound that the data and resource decoders take: 300 by 200
// gives 300.
double longerSide(QSizeF size) { return std::max(size.width(), size.height()); }

// Conversions of delivered images run off the library's threads, as user-initiated work.
void startConversion(std::function<void()> work) { Executor::pool().post(std::move(work)); }

} // namespace

// Holds one thumbnail permit for the whole request and lets the time-out, a cancelled result and
// the final delivery compete for a single continuation; whichever claims it first gives the
// answer. Degraded pictures never claim it. They are kept as a fallback and, if a callback was
// given, shown early. An empty result stands for "no answer" and is turned into a network failure
// at the end.
QCoro::Task<library::ImageLoadResult>
PhotosProviderImageLoader::loadThumbnailCGImageWithResult(library::ScreenshotSource source, QSizeF targetSize,
                                                          bool isPrefetch, library::ScreenshotSource::PreviewCallback onPreview,
                                                          CancellationToken token) {
    using Result = std::optional<ImageLoadResult>;
    if (token.isCancelled()) co_return ImageLoadResult::cancelled();
    const PhotosAsset* snapshot = source.photosAsset();
    const auto asset = resolveForLoad(snapshot, source.id(), " while loading thumbnail CGImage");
    if (!asset) co_return ImageLoadResult::permanentFailure(ImageLoadFailureReason::photosAssetUnavailable);
    // Read once, before any waiting, so the failure metadata describes the connection as it was
    // when the load began.
    const bool connected = m_isNetworkConnected();

    // Thumbnails the user waits for overtake queued prefetches.
    AsyncSemaphore::Permit permit;
    try {
        // The plain acquire is given no token, so a prefetch cancelled while it queues is noticed
        // only by the check that follows the permit. The permit itself is declared outside the try
        // block so that it lives until the coroutine ends.
        auto acquiring = isPrefetch ? m_thumbnailRequestSemaphore.acquire()
                                    : m_thumbnailRequestSemaphore.acquirePriority(token);
        permit = co_await std::move(acquiring);
    } catch (const CancellationError&) {
        co_return ImageLoadResult::cancelled();
    }
    if (token.isCancelled()) co_return ImageLoadResult::cancelled();

    // Shared by the handler, the time-out and the conversions, so a callback that arrives after
    // this coroutine has ended still finds a valid state and simply fails to claim the
    // continuation.
    auto state = std::make_shared<CancellablePhotoRequestState<Result>>(*m_provider);
    // Holds the newest converted degraded bitmap. Conversions write it on pool threads while the
    // time-out or the final conversion may be reading it, hence the locked box.
    auto preview = std::make_shared<LockedValueBox<QImage>>();
    // A recorded width or height of 0 counts as 1 pixel before the fit is worked out. The
    // resulting side is requested as a square, while the delivered picture is later fitted to
    // targetSize itself.
    const int side = library::fittedThumbnailMaxPixelSize(double(std::max<qint64>(asset->pixelWidth, 1)),
                                                          double(std::max<qint64>(asset->pixelHeight, 1)),
                                                          targetSize.width(), targetSize.height());
    // Running out of time is still a success if a degraded bitmap was converted by then; only
    // without one does the empty result lead to a network failure.
    const RequestTimeout timeout(m_clock, thumbnailTimeout, [state, preview] {
        cancelAndResume<Result>(*state, [preview]() -> Result {
            const QImage latest = preview->get();
            if (latest.isNull()) return std::nullopt;
            return ImageLoadResult::success(latest);
        });
    });

    const QString assetId = snapshot->id();
    // May run several times for one request. Degraded deliveries leave the continuation unclaimed,
    // which is what allows a later final delivery to answer.
    auto handler = [state, preview, assetId, connected, targetSize, onPreview](QImage image, PhotoResultInfo info) {
        if (isCancelledResult(info)) {
            if (auto continuation = state->claimCompletion()) std::move(*continuation).resume(ImageLoadResult::cancelled());
            return;
        }
        const auto metadata = ThumbnailFailureLogMetadata::of(assetId, info, connected);
        if (info.degraded) {
            // An empty degraded delivery says nothing about the final one, so the request stays
            // open.
            if (image.isNull()) return;
            startConversion([state, preview, image, targetSize, onPreview] {
                const auto bitmap = fittedBitmap(image, targetSize);
                if (!bitmap) return;
                // Stored before the callback is looked at, so the bitmap can serve as a fallback
                // even when nobody asked for previews.
                preview->set(*bitmap);
                if (!onPreview) return;
                Executor::mainThread().post([state, onPreview, bitmap = *bitmap] {
                    // Checked on the main thread at the moment of showing, not when the preview
                    // was posted: the final result may have arrived in between, and a late preview
                    // must not replace it.
                    if (state->isActive()) onPreview(bitmap);
                });
            });
            return;
        }
        startConversion([state, preview, image, targetSize, metadata] {
            const auto bitmap = fittedBitmap(image, targetSize);
            // Claimed only after the conversion, so the time-out can still win while a large
            // picture is being converted; the finished bitmap is then dropped. The winner falls
            // back in order: final bitmap, last preview, then the outcome derived from the
            // metadata.
            auto continuation = state->claimCompletion();
            if (!continuation) return;
            if (bitmap) {
                std::move(*continuation).resume(ImageLoadResult::success(*bitmap));
                return;
            }
            const QImage latest = preview->get();
            if (!latest.isNull()) {
                std::move(*continuation).resume(ImageLoadResult::success(latest));
                return;
            }
            logThumbnailFailure(metadata);
            std::move(*continuation).resume(metadata.outcome());
        });
    };
    const PhotoImageRequestOptions options{PhotoDeliveryMode::opportunistic, PhotoResizeMode::fast, true};
    auto requesting = awaitPhotoRequest<Result>(
        "loadThumbnailCGImageWithResult(from:targetSize:isPrefetch:onPreview:)", state, token, [] { return Result{}; },
        [provider = m_provider, item = *asset, side, options, handler] {
            return provider->requestImage(item, QSizeF(side, side), options, handler);
        });
    const Result result = co_await std::move(requesting);
    // Cancellation has to be tested before the empty result, or a cancelled load would be reported
    // as a network failure.
    if (token.isCancelled()) co_return ImageLoadResult::cancelled();
    if (!result || result->kind() == ImageLoadResult::Kind::networkFailure) co_return ImageLoadResult::networkFailure();
    co_return *result;
}

// Asks with network access off and in the fast format, so it answers from what the device already
// holds. There is no branch for degraded pictures: the first delivery that is not cancelled
// settles the request, and every failure, time-out or cancellation comes back as none.
QCoro::Task<std::optional<QImage>> PhotosProviderImageLoader::loadLocalThumbnailPreviewCGImage(PhotosAsset snapshot,
                                                                                               QSizeF targetSize,
                                                                                               CancellationToken token) {
    using Result = std::optional<QImage>;
    const auto asset = resolveForLoad(&snapshot, snapshot.id(), " while loading local thumbnail preview");
    if (!asset) co_return std::nullopt;
    AsyncSemaphore::Permit permit;
    try {
        // Previews have a semaphore of their own, so they do not queue behind the thumbnail
        // requests.
        auto acquiring = m_previewRequestSemaphore.acquirePriority(token);
        permit = co_await std::move(acquiring);
    } catch (const CancellationError&) {
        co_return std::nullopt;
    }
    if (token.isCancelled()) co_return std::nullopt;

    auto state = std::make_shared<CancellablePhotoRequestState<Result>>(*m_provider);
    const RequestTimeout timeout(m_clock, previewTimeout, [state] { cancelAndResume<Result>(*state, [] { return Result{}; }); });
    auto handler = [state, targetSize](QImage image, PhotoResultInfo info) {
        if (isCancelledResult(info)) {
            if (auto continuation = state->claimCompletion()) std::move(*continuation).resume(std::nullopt);
            return;
        }
        startConversion([state, image, targetSize] {
            const auto bitmap = fittedBitmap(image, targetSize);
            if (auto continuation = state->claimCompletion()) std::move(*continuation).resume(bitmap);
        });
    };
    const PhotoImageRequestOptions options{PhotoDeliveryMode::fastFormat, PhotoResizeMode::fast, false};
    auto requesting = awaitPhotoRequest<Result>(
        "loadLocalThumbnailPreviewCGImage(from:targetSize:)", state, token, [] { return Result{}; },
        [provider = m_provider, item = *asset, targetSize, options, handler] {
            return provider->requestImage(item, targetSize, options, handler);
        });
    co_return co_await std::move(requesting);
}

// Fetches the encoded data and decodes it here rather than taking a finished picture. It acquires
// no permit itself; requestDisplayCGImage holds a display permit around the call.
QCoro::Task<std::optional<QImage>> PhotosProviderImageLoader::requestDisplayData(platform::PhotoAsset asset,
                                                                                 QSizeF targetSize,
                                                                                 bool allowsNetworkAccess,
                                                                                 CancellationToken token) {
    using Result = std::optional<QImage>;
    auto state = std::make_shared<CancellablePhotoRequestState<Result>>(*m_provider);
    const RequestTimeout timeout(m_clock, displayDataTimeout,
                                 [state] { cancelAndResume<Result>(*state, [] { return Result{}; }); });
    const double maxPixelSize = longerSide(targetSize);
    auto handler = [state, maxPixelSize](std::optional<QByteArray> data, PhotoResultInfo info) {
        // Only the library's own cancel mark counts here: data marked cancelled gives no image.
        const bool cancelled = info.cancelled;
        // Claimed before the decoding, unlike in the thumbnail loads: once the data has arrived
        // the time-out can no longer win, and the caller waits for the decode to finish.
        auto continuation = state->claimCompletion();
        if (!continuation) return;
        auto shared = std::make_shared<PhotoRequestContinuation<Result>>(std::move(*continuation));
        PhotosDecodeQueues::utility().start([shared, data = std::move(data), maxPixelSize, cancelled] {
            // Missing data, a cancel mark and a failed decode all end as a null image and so as
            // none.
            const QImage image = data && !cancelled ? decodeImageData(*data, maxPixelSize) : QImage();
            std::move(*shared).resume(image.isNull() ? Result{} : Result{image});
        });
    };
    const PhotoImageRequestOptions options{PhotoDeliveryMode::highQualityFormat, PhotoResizeMode::exact,
                                           allowsNetworkAccess};
    auto requesting = awaitPhotoRequest<Result>(
        "requestDisplayCGImage(from:photosAsset:targetSize:allowsNetworkAccess:)", state, token,
        [] { return Result{}; },
        [provider = m_provider, asset, options, handler] { return provider->requestImageData(asset, options, handler); });
    co_return co_await std::move(requesting);
}

// Tries up to three ways in turn: the encoded data, then the library's rendered display image,
// then the asset's resource. The second and third run only when network access is allowed, and the
// warning is logged only when all three have failed.
QCoro::Task<std::optional<QImage>>
PhotosProviderImageLoader::requestDisplayCGImage(library::ScreenshotSource source, PhotosAsset photosAsset,
                                                 QSizeF targetSize, bool allowsNetworkAccess, CancellationToken token) {
    const platform::PhotoAsset asset = photoAssetOf(photosAsset);
    cacheResolvedAsset(asset);
    auto acquiring = m_displayRequestSemaphore.acquire();
    AsyncSemaphore::Permit permit = co_await std::move(acquiring);
    if (token.isCancelled()) co_return std::nullopt;
    auto requesting = requestDisplayData(asset, targetSize, allowsNetworkAccess, token);
    const std::optional<QImage> image = co_await std::move(requesting);
    if (token.isCancelled()) co_return std::nullopt;
    // Without network access the first attempt is also the last, and its none is returned without
    // a warning.
    if (image || !allowsNetworkAccess) co_return image;

    // The display image takes a display permit of its own: this one goes back first.
    permit.release();
    // Passing false keeps a degraded picture from counting as an answer, since it would end the
    // search before the resource fallback had its turn.
    auto displaying = loadDisplayImage(photosAsset, targetSize, false, token);
    const std::optional<QImage> display = co_await std::move(displaying);
    if (display) co_return fittedBitmap(*display, targetSize);
    auto fallback = loadAssetResourceCGImage(asset, longerSide(targetSize), token);
    const std::optional<QImage> recovered = co_await std::move(fallback);
    if (recovered) co_return recovered;
    PhotosLog::warning(QStringLiteral("Display CGImage request failed for ") + source.id());
    co_return std::nullopt;
}

QCoro::Task<std::optional<QImage>> PhotosProviderImageLoader::loadDisplayImage(PhotosAsset snapshot, QSizeF targetSize,
                                                                               bool allowsDegradedFallback,
                                                                               CancellationToken token) {
    using Result = std::optional<QImage>;
    const auto asset = resolveForLoad(&snapshot, snapshot.id(), " while loading display image");
    if (!asset) co_return std::nullopt;
    auto acquiring = m_displayRequestSemaphore.acquire();
    AsyncSemaphore::Permit permit = co_await std::move(acquiring);

    auto state = std::make_shared<CancellablePhotoRequestState<Result>>(*m_provider);
    auto degraded = std::make_shared<LockedValueBox<Result>>();
    // One rule for every ending without a usable final picture: the stored degraded bitmap if the
    // caller accepts one, otherwise none.
    std::function<Result()> standIn = [degraded, allowsDegradedFallback]() -> Result {
        return allowsDegradedFallback ? degraded->get() : std::nullopt;
    };
    const QString assetId = snapshot.id();
    const RequestTimeout timeout(m_clock, displayImageTimeout, [state, standIn, assetId] {
        // The continuation comes back only if the request was still open, so a time-out that lost
        // to the delivery neither logs nor resumes.
        if (auto continuation = state->cancel()) {
            PhotosLog::warning(QStringLiteral("Display image request timed out for ") + assetId);
            std::move(*continuation).resume(standIn());
        }
    });
    auto handler = [state, degraded, targetSize, standIn](QImage image, PhotoResultInfo info) {
        // Fitted inside the handler rather than on the pool, so a degraded bitmap is already in
        // the box when the handler returns.
        const Result display = fittedBitmap(image, targetSize);
        if (info.degraded) {
            degraded->set(display);
            return;
        }
        if (auto continuation = state->claimCompletion()) std::move(*continuation).resume(display ? display : standIn());
    };
    // The bound is inclusive: a 256 by 200 target takes one fast picture, while 257 by 200 asks
    // for exact size and may receive degraded pictures first.
    const bool small = longerSide(targetSize) <= 256;
    const PhotoImageRequestOptions options{small ? PhotoDeliveryMode::fastFormat : PhotoDeliveryMode::opportunistic,
                                           small ? PhotoResizeMode::fast : PhotoResizeMode::exact, true};
    auto requesting = awaitPhotoRequest<Result>(
        "loadDisplayImage(from:targetSize:allowsDegradedFallback:)", state, token, standIn,
        [provider = m_provider, item = *asset, targetSize, options, handler] {
            return provider->requestImage(item, targetSize, options, handler);
        });
    co_return co_await std::move(requesting);
}

} // namespace glimmerdeck::sources
