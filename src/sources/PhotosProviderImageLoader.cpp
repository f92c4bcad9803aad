// Processing and full-size loads, the resource-data fallback, and the resolution of records to
// library items.
#include "sources/PhotosProviderImageLoader.h"

#include "library/ImageFileRoutines.h"
#include "platform/imagesource/ImageSource.h"
#include "sources/ImageRequestFailure.h"
#include "sources/LockedValueBox.h"
#include "sources/PhotoAssetSnapshot.h"
#include "sources/PhotoRequest.h"
#include "sources/PhotosDecodeQueues.h"
#include "sources/PhotosLog.h"
#include "sources/RequestTimeout.h"

#include <QThreadPool>

#include <algorithm>

namespace glimmerdeck::sources {

using library::ImageLoadFailureReason;
using platform::PhotoAssetProvider;
using platform::PhotoAssetResource;
using platform::PhotoDeliveryMode;
using platform::PhotoImageRequestOptions;
using platform::PhotoResizeMode;
using platform::PhotoResultInfo;

namespace {

using OptionalResult = std::optional<library::ImageLoadResult>;

// A request the library leaves unanswered for `limit` ends in a network failure: the item may still
// have to come over the network, so a later load may succeed.
RequestTimeout networkFailureAfter(std::shared_ptr<Clock> clock, Nanoseconds limit,
                                   std::shared_ptr<CancellablePhotoRequestState<OptionalResult>> state) {
    // The closure shares ownership of the state, so the state is still there when the time-out
    // fires, whatever the load has let go of by then.
    return RequestTimeout(std::move(clock), limit, [state = std::move(state)] {
        cancelAndResume<OptionalResult>(*state, [] { return library::ImageLoadResult::networkFailure(); });
    });
}

} // namespace

PhotosProviderImageLoader::PhotosProviderImageLoader(Dependencies dependencies)
    : m_provider(std::move(dependencies.provider)), m_clock(std::move(dependencies.clock)),
      m_isNetworkConnected(std::move(dependencies.isNetworkConnected)) {}

// Static and free of loader state, so the handlers can call it on other threads without capturing
// the loader. A null image is the failure signal that both data paths test for.
QImage PhotosProviderImageLoader::decodeImageData(const QByteArray& data, double maxPixelSize) {
    return library::createImageSourceThumbnail(platform::ImageSource::fromData(data), maxPixelSize);
}

std::optional<PhotoAssetResource>
PhotosProviderImageLoader::preferredImageResource(const std::vector<PhotoAssetResource>& resources) {
    // The three types rank equally and list order decides: with a full-size photo listed before a
    // photo, the full-size one is taken.
    const auto preferred = std::find_if(resources.begin(), resources.end(), [](const PhotoAssetResource& r) {
        return r.type == PhotoAssetResource::photoType || r.type == PhotoAssetResource::alternatePhotoType ||
               r.type == PhotoAssetResource::fullSizePhotoType;
    });
    if (preferred != resources.end()) return *preferred;
    // A list with none of the three types still yields its first entry, so the answer is empty
    // only for an empty list.
    if (!resources.empty()) return resources.front();
    return std::nullopt;
}

void PhotosProviderImageLoader::cacheResolvedAsset(const platform::PhotoAsset& asset) { m_resolvedAssets.insert(asset); }

// Goes from the cheapest lookup to the widest: cache, fetch by identifier, then a search around
// the creation date. A miss is not remembered, so the next load of the same record goes through
// all three again.
std::optional<platform::PhotoAsset> PhotosProviderImageLoader::resolvePHAsset(const PhotosAsset& asset) {
    if (auto cached = m_resolvedAssets.find(asset.localIdentifier)) return cached;
    const auto fetched = m_provider->fetchAssets(std::vector<QString>{asset.localIdentifier});
    if (!fetched.empty()) {
        cacheResolvedAsset(fetched.front());
        return fetched.front();
    }
    auto recovered = recoverPhotoAsset(asset);
    if (!recovered) return std::nullopt;
    cacheResolvedAsset(*recovered);
    if (recovered->localIdentifier == asset.localIdentifier) {
        PhotosLog::debug(QStringLiteral("Recovered PHAsset for %1 via identity-confirming metadata lookup after direct "
                                        "fetch failed")
                             .arg(asset.id()));
    }
    return recovered;
}

std::optional<platform::PhotoAsset> PhotosProviderImageLoader::resolveForLoad(const PhotosAsset* asset, const QString& id,
                                                                           const char* missing) {
    // A null record takes the same path as one that cannot be found: one error line and an empty
    // answer. A caller that gets an item back therefore knows its record pointer was not null.
    auto resolved = asset ? resolvePHAsset(*asset) : std::nullopt;
    if (!resolved) PhotosLog::error(QStringLiteral("Could not fetch PHAsset for ") + id + QString::fromUtf8(missing));
    return resolved;
}

std::optional<platform::PhotoAsset> PhotosProviderImageLoader::recoverPhotoAsset(const PhotosAsset& recorded) const {
    // The date is what narrows the search; a record without one cannot be recovered.
    if (!recorded.creationDate) return std::nullopt;
    auto query = platform::PhotoAssetQuery::screenshots();
    // For a record created at 12:00:00.500 the window runs from 11:59:59.500 to 12:00:01.500, the
    // upper end included. The window only limits the candidates; identifier and revision decide
    // the match.
    query.createdFrom = recorded.creationDate->addMSecs(-1000);
    query.createdUntil = recorded.creationDate->addMSecs(1000);
    query.createdUntilInclusive = true;
    // Taken once, since the record stays the same for the whole loop. A candidate with the right
    // identifier but a different token is passed over.
    const QString revision = recorded.revisionToken();
    // A match carries the record's own identifier, so matches never name two different items; of
    // several rows listing the item, the last one listed stands.
    std::optional<platform::PhotoAsset> match;
    for (const platform::PhotoAsset& candidate : m_provider->fetchAssets(query)) {
        if (candidate.localIdentifier == recorded.localIdentifier && snapshotOf(candidate).revisionToken() == revision) {
            match = candidate;
        }
    }
    return match;
}

// Hands out a snapshot of the found item and leaves the cache alone, unlike resolvePHAsset, which
// keeps what it recovers.
std::optional<library::PhotosAsset> PhotosProviderImageLoader::recoverAssetByMetadata(const PhotosAsset& recorded) {
    const auto recovered = recoverPhotoAsset(recorded);
    if (!recovered) return std::nullopt;
    return snapshotOf(*recovered);
}

QCoro::Task<library::ImageLoadResult>
PhotosProviderImageLoader::loadProcessingImageWithResult(library::ScreenshotSource source, int maxPixelSize,
                                                         library::TaskPriority priority, CancellationToken token) {
    const PhotosAsset* asset = source.photosAsset();
    // Ends here for a source that has no Photos record, before a permit is waited for. The failure
    // is permanent because trying again would not give the source a record.
    if (!asset) co_return ImageLoadResult::permanentFailure(ImageLoadFailureReason::photosAssetUnavailable);
    auto loading = loadProcessingImage(*asset, maxPixelSize, priority, std::move(token));
    co_return co_await std::move(loading);
}

QCoro::Task<library::ImageLoadResult> PhotosProviderImageLoader::loadProcessingImage(PhotosAsset snapshot,
                                                                                     double maxPixelSize,
                                                                                     library::TaskPriority priority,
                                                                                     CancellationToken token) {
    if (token.isCancelled()) co_return ImageLoadResult::cancelled();
    const auto asset = resolvePHAsset(snapshot);
    if (!asset) co_return ImageLoadResult::permanentFailure(ImageLoadFailureReason::photosAssetUnavailable);
    // Read before the wait for a permit, so a failure is judged by the network state at the start
    // of the load, even if the permit comes much later.
    const bool connected = m_isNetworkConnected();

    // A plain wait: a caller cancelled meanwhile still waits its turn, then gives the permit back.
    auto acquiring = m_processingRequestSemaphore.acquire();
    AsyncSemaphore::Permit permit = co_await std::move(acquiring);
    // The wait may have been long, so the token is checked again before a request is issued.
    // Returning here destroys the permit, which frees the place for the next load.
    if (token.isCancelled()) co_return ImageLoadResult::cancelled();

    const PhotoImageRequestOptions options{PhotoDeliveryMode::highQualityFormat, PhotoResizeMode::fast, true};
    // Holds its own share of the provider and a copy of the item, so the request depends on
    // neither the loader nor this coroutine's locals.
    DataRequest request = [provider = m_provider, item = *asset, options](PhotoAssetProvider::ImageDataHandler handler) {
        return provider->requestImageData(item, options, std::move(handler));
    };
    auto loading = loadProcessingCGImageResult(connected, maxPixelSize, priority, std::move(request), token);
    const ImageLoadResult result = co_await std::move(loading);
    // Every other outcome goes on to the fallback, a time-out included. A load can thus hold its
    // processing permit through 60 s of request and another 30 s of fallback, plus the wait for
    // the resource permit.
    if (result.kind() == ImageLoadResult::Kind::success || result.kind() == ImageLoadResult::Kind::cancelled) {
        co_return result;
    }
    // The processing permit stays held while the fallback waits for a resource permit: always in this order.
    auto fallback = loadAssetResourceCGImage(*asset, maxPixelSize, token);
    const std::optional<QImage> image = co_await std::move(fallback);
    if (image) co_return ImageLoadResult::success(*image);
    PhotosLog::warning(QStringLiteral("Photos image load failed after resource fallback"));
    // The first request's result is returned, so the caller learns the reason of the original
    // failure; the fallback itself only says that it has no image.
    co_return result;
}

QCoro::Task<library::ImageLoadResult>
PhotosProviderImageLoader::loadProcessingCGImageResult(bool isNetworkConnected, double maxPixelSize,
                                                       library::TaskPriority priority, DataRequest request,
                                                       CancellationToken token) {
    using Result = std::optional<ImageLoadResult>;
    // Shared by the handler, the time-out and the wait below. Whichever claims the continuation
    // first ends the load; the others then find nothing to claim and drop their outcome.
    auto state = std::make_shared<CancellablePhotoRequestState<Result>>(*m_provider);
    QThreadPool* queue = &PhotosDecodeQueues::forPriority(priority);
    // Created after the processing permit was obtained, so time spent queueing does not count
    // towards the limit. It is a local of the coroutine and stays alive until the wait below is
    // over.
    const RequestTimeout timeout = networkFailureAfter(m_clock, processingTimeout, state);

    auto handler = [state, isNetworkConnected, maxPixelSize, queue](std::optional<QByteArray> data, PhotoResultInfo info) {
        // Checked before the data, so a cancelled answer ends the load at once and takes no place
        // on the decode pool.
        if (isCancelledResult(info)) {
            if (auto continuation = state->claimCompletion()) std::move(*continuation).resume(ImageLoadResult::cancelled());
            return;
        }
        const bool dataArrived = data && !data->isEmpty();
        // Worked out before the data is moved into the decode job. It is the result to give if no
        // image comes out, whether because no data arrived or because the data did not decode.
        ImageLoadResult fallback = processingFailureOutcome(info, dataArrived, isNetworkConnected);
        queue->start([state, data = std::move(data), maxPixelSize, fallback = std::move(fallback)] {
            const QImage image = data ? decodeImageData(*data, maxPixelSize) : QImage();
            // Claimed only after decoding, so the time-out and the caller's cancellation can still
            // win meanwhile. Data that arrives at 59 s and takes 2 s to decode is dropped, as the
            // load has ended in a network failure at 60 s.
            if (auto continuation = state->claimCompletion()) {
                std::move(*continuation).resume(image.isNull() ? fallback : ImageLoadResult::success(image));
            }
        });
    };
    auto requesting = awaitPhotoRequest<Result>(
        "loadProcessingCGImageResult(isNetworkConnected:maxPixelSize:imageManager:request:)", state, token,
        [] { return Result{}; }, [request = std::move(request), handler] { return request(handler); });
    const Result result = co_await std::move(requesting);
    // An empty result is what the wait yields on the caller's cancellation; here it becomes a
    // proper cancelled result.
    co_return result.value_or(ImageLoadResult::cancelled());
}

QCoro::Task<std::optional<QImage>> PhotosProviderImageLoader::loadAssetResourceCGImage(platform::PhotoAsset asset,
                                                                                       double maxPixelSize,
                                                                                       CancellationToken token) {
    using Result = std::optional<QImage>;
    if (token.isCancelled()) co_return std::nullopt;
    // Looked up before the permit is requested, so an item without resources ends without queueing
    // for one.
    const auto resource = preferredImageResource(m_provider->resources(asset));
    if (!resource) {
        PhotosLog::warning(QStringLiteral("No Photos asset resource available for fallback"));
        co_return std::nullopt;
    }
    auto acquiring = m_assetResourceFallbackSemaphore.acquire();
    AsyncSemaphore::Permit permit = co_await std::move(acquiring);
    if (token.isCancelled()) co_return std::nullopt;
    PhotosLog::warning(QStringLiteral("Attempting Photos asset resource fallback"));

    // The bytes arrive in chunks on the library's threads, so they are gathered in a locked box
    // that the chunk and completion handlers share.
    auto received = std::make_shared<LockedValueBox<QByteArray>>();
    auto state = std::make_shared<CancellableAssetResourceRequestState>(*m_provider);
    const RequestTimeout timeout(m_clock, resourceTimeout, [state] {
        // The continuation comes back only if the request has not ended yet, so the warning is
        // logged just for a time-out that really ended the load.
        if (auto continuation = state->cancel()) {
            PhotosLog::warning(QStringLiteral("Photos asset resource fallback timed out"));
            std::move(*continuation).resume(std::nullopt);
        }
    });
    auto issue = [provider = m_provider, resource = *resource, received, state, maxPixelSize] {
        return provider->requestResourceData(
            resource, true, [received](QByteArray chunk) { received->update([&](QByteArray& data) { data += chunk; }); },
            [received, state, maxPixelSize](std::optional<platform::PhotoRequestError> error) {
                // Claimed before decoding, the reverse of the order in
                // loadProcessingCGImageResult. Once the library has finished, the time-out can no
                // longer end the load: bytes complete at 29 s still give an image when decoding
                // runs past 30 s.
                auto continuation = state->claimCompletion();
                if (!continuation) return;
                // An error discards the chunks received so far; an incomplete image is not
                // decoded.
                if (error) {
                    PhotosLog::warning(QStringLiteral("Photos asset resource fallback request failed"));
                    std::move(*continuation).resume(std::nullopt);
                    return;
                }
                const QByteArray data = received->take();
                if (data.isEmpty()) {
                    PhotosLog::warning(QStringLiteral("Photos asset resource fallback returned no data"));
                    std::move(*continuation).resume(std::nullopt);
                    return;
                }
                const QImage image = decodeImageData(data, maxPixelSize);
                if (image.isNull()) {
                    PhotosLog::warning(QStringLiteral("Photos asset resource fallback could not decode the image"));
                    std::move(*continuation).resume(std::nullopt);
                    return;
                }
                PhotosLog::debug(QStringLiteral("Recovered image data via Photos asset resource fallback"));
                std::move(*continuation).resume(image);
            });
    };
    // Cancellation yields an empty result, the same as a failure, so the caller cannot tell the
    // two apart from the answer alone.
    auto requesting = awaitPhotoRequest<Result>("loadAssetResourceCGImage(from:maxPixelSize:)", state, token,
                                                [] { return Result{}; }, std::move(issue));
    co_return co_await std::move(requesting);
}

QCoro::Task<library::ImageLoadResult> PhotosProviderImageLoader::loadImageWithResult(library::ScreenshotSource source,
                                                                                     QSizeF targetSize,
                                                                                     CancellationToken token) {
    using Result = std::optional<ImageLoadResult>;
    // Comes before the lookup, so a load cancelled early neither queries the library nor logs an
    // error about a missing item.
    if (token.isCancelled()) co_return ImageLoadResult::cancelled();
    const PhotosAsset* snapshot = source.photosAsset();
    const auto asset = resolveForLoad(snapshot, source.id(), " — permanent failure");
    if (!asset) co_return ImageLoadResult::permanentFailure(ImageLoadFailureReason::photosAssetUnavailable);
    const bool connected = m_isNetworkConnected();
    auto state = std::make_shared<CancellablePhotoRequestState<Result>>(*m_provider);
    const RequestTimeout timeout = networkFailureAfter(m_clock, fullImageTimeout, state);
    // The pointer is not null here, as resolveForLoad gives no item for a null record. The id is
    // copied because the handler may run after this coroutine has ended.
    const QString assetId = snapshot->id();
    auto handler = [state, assetId, connected](QImage image, PhotoResultInfo info) {
        // Returns without claiming the continuation. Claiming it here would end the load with the
        // preview and drop the final image.
        if (info.degraded) return; // the final image follows
        auto continuation = state->claimCompletion();
        if (!continuation) return;
        // Tested before the image, so an answer marked as cancelled counts as cancelled even if it
        // carries one.
        if (isCancelledResult(info)) {
            std::move(*continuation).resume(ImageLoadResult::cancelled());
        } else if (!image.isNull()) {
            std::move(*continuation).resume(ImageLoadResult::success(std::move(image)));
        } else {
            std::move(*continuation).resume(classifyImageRequestFailure(info, assetId, connected));
        }
    };
    PhotoImageRequestOptions options;
    options.deliveryMode = PhotoDeliveryMode::highQualityFormat;
    options.networkAccessAllowed = true;
    auto requesting = awaitPhotoRequest<Result>(
        "loadImageWithResult(from:targetSize:)", state, token, [] { return Result{}; },
        [provider = m_provider, item = *asset, targetSize, options, handler] {
            return provider->requestImage(item, targetSize, options, handler);
        });
    const Result result = co_await std::move(requesting);
    co_return result.value_or(ImageLoadResult::cancelled());
}

} // namespace glimmerdeck::sources
