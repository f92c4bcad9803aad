#pragma once

#include "platform/photos/PhotoAsset.h"
#include "platform/photos/PhotoAssetQuery.h"
#include "platform/photos/PhotoLibraryChangeObserver.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace glimmerdeck::platform {

// Read-write access to the photo library, with the raw values callers store and log.
enum class PhotoAuthorizationStatus : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorized = 3,
    limited = 4,
};

// Identifies one image, image-data or resource-data request of a provider. Unique among the
// requests of one provider object, whatever their kind.
using PhotoRequestID = std::int32_t;

// Why a request gave no result. The domain tells a network problem from any other; the description
// is the provider's own text for people.
struct PhotoRequestError {
    // Domains of network trouble: a transfer that failed, and the library's cloud store.
    static inline const QString urlDomain = QStringLiteral("NSURLErrorDomain");
    static inline const QString cloudLibraryDomain = QStringLiteral("CloudPhotoLibraryErrorDomain");
    // The library's own errors; networkAccessRequiredCode in it means the item is only in the cloud.
    static inline const QString libraryDomain = QStringLiteral("PHPhotosErrorDomain");
    static constexpr std::int64_t networkAccessRequiredCode = 3164;
    // A transfer cancelled on request (in urlDomain).
    static constexpr std::int64_t urlCancelledCode = -999;

    QString domain;
    std::int64_t code = 0;
    QString description;

    friend bool operator==(const PhotoRequestError&, const PhotoRequestError&) = default;
};

// What comes with each delivery of an image or image-data request.
struct PhotoResultInfo {
    // The request was cancelled (by cancelRequest or by the provider); this is its final delivery.
    bool cancelled = false;
    std::optional<PhotoRequestError> error;
    // The item's full data lives only in the cloud and was not (or could not be) downloaded.
    bool inCloud = false;
    // A low-quality early image; a later delivery of the same request follows.
    bool degraded = false;
};

// How an image request wants its deliveries.
enum class PhotoDeliveryMode : int {
    // Zero or more degraded images, then one final delivery.
    opportunistic = 0,
    // One final delivery at the quality asked for.
    highQualityFormat = 1,
    // One final delivery, as fast as possible, possibly of lower quality.
    fastFormat = 2,
};

// How closely a delivered image follows the target size.
enum class PhotoResizeMode : int {
    // The stored size (or a stored rendition), whatever the target.
    none = 0,
    // Near the target size, possibly larger.
    fast = 1,
    // Scaled to fit the target box exactly (aspect fit).
    exact = 2,
};

struct PhotoImageRequestOptions {
    PhotoDeliveryMode deliveryMode = PhotoDeliveryMode::opportunistic;
    PhotoResizeMode resizeMode = PhotoResizeMode::fast;
    // Whether the provider may download the item's data; without it, an item only in the cloud ends
    // with inCloud set and no image.
    bool networkAccessAllowed = false;
};

// One stored rendition of an item (its original photo, an edited full-size one, ...).
struct PhotoAssetResource {
    // Raw values of the resource types the system prefers for image data.
    static constexpr int photoType = 1;
    static constexpr int alternatePhotoType = 4;
    static constexpr int fullSizePhotoType = 5;

    int type = photoType;
    QString assetLocalIdentifier;

    friend bool operator==(const PhotoAssetResource&, const PhotoAssetResource&) = default;
};

// The photo library: its items, their images and their raw data. A stand-in that the system's Photos
// services run over; the live one reads the user's screenshots folder, tests use a scripted one.
//
// Threads. Every member may be called from any thread at the same time. The fetch, count and
// resource members answer synchronously. Handlers of asynchronous requests run on threads of the
// provider, never on the caller's event loop, and may run before the request call has returned its
// id (a delivery that is ready at once). A handler must not block for long and must not call back
// into the request it serves except through cancelRequest.
//
// Ending a request. An image or image-data request ends with exactly one final delivery (degraded
// false), resource data with exactly one completion — unless the provider never answers: a request
// may hang for ever, so callers put their own time-outs on requests and cancel them. cancelRequest
// makes a request that has not ended yet end soon with a final delivery whose info says cancelled
// (resource data: a completion with an error of urlDomain and urlCancelledCode); a delivery that was
// already under way may still arrive instead, also after cancelRequest returned. Cancelling an id
// that ended, or that this provider never issued, does nothing. After its final delivery a request
// calls none of its handlers again.
class PhotoAssetProvider {
public:
    // A delivery of an image request: an image (null when none) and what came with it.
    using ImageHandler = std::function<void(QImage image, PhotoResultInfo info)>;
    // The final delivery of an image-data request: the item's encoded bytes (none when none came),
    // with its orientation in its own metadata, and what came with it.
    using ImageDataHandler = std::function<void(std::optional<QByteArray> data, PhotoResultInfo info)>;
    // One chunk of resource data; chunks arrive in order, one handler call at a time.
    using DataChunkHandler = std::function<void(QByteArray chunk)>;
    // The end of a resource-data request: no error when every chunk was delivered.
    using DataCompletionHandler = std::function<void(std::optional<PhotoRequestError> error)>;
    using AuthorizationHandler = std::function<void(PhotoAuthorizationStatus status)>;
    // The end of a change to the library: whether all of it was made, and else the error that stopped it.
    using ChangeCompletion = std::function<void(bool success, std::optional<PhotoRequestError> error)>;

    virtual ~PhotoAssetProvider() = default;

    // The target size that asks for an item's full size.
    static inline const QSizeF maximumSize{-1, -1};

    // The current read-write status; never asks the user.
    virtual PhotoAuthorizationStatus authorizationStatus() const = 0;
    // Asks for read-write access when the status is not determined yet. `handler` runs once on a
    // provider thread with the status granted, or never when nobody answers.
    virtual void requestAuthorization(AuthorizationHandler handler) = 0;

    // The items that `query` selects, in its order and within its limit. Without access: none.
    virtual std::vector<PhotoAsset> fetchAssets(const PhotoAssetQuery& query) const = 0;
    // How many items `query` selects (its limit and order do not count). Without access: 0.
    virtual std::int64_t countAssets(const PhotoAssetQuery& query) const = 0;
    // The items with these local identifiers that exist, in the order of `localIdentifiers`, each
    // once. Without access: none.
    virtual std::vector<PhotoAsset> fetchAssets(const std::vector<QString>& localIdentifiers) const = 0;

    // An image of `asset` that fits `targetSize` (aspect fit; maximumSize: the full size), turned
    // upright. Deliveries follow options.deliveryMode; one without an image carries the reason in its
    // info (error, inCloud, cancelled) or nothing at all.
    virtual PhotoRequestID requestImage(const PhotoAsset& asset, QSizeF targetSize,
                                        const PhotoImageRequestOptions& options, ImageHandler handler) = 0;
    // The encoded data of `asset`'s current image, in one final delivery. Only
    // options.networkAccessAllowed counts.
    virtual PhotoRequestID requestImageData(const PhotoAsset& asset, const PhotoImageRequestOptions& options,
                                            ImageDataHandler handler) = 0;

    // The stored renditions of `asset`, in the provider's order; none for an unknown item.
    virtual std::vector<PhotoAssetResource> resources(const PhotoAsset& asset) const = 0;
    // The bytes of `resource`, in chunks, then one completion.
    virtual PhotoRequestID requestResourceData(const PhotoAssetResource& resource, bool networkAccessAllowed,
                                               DataChunkHandler dataReceived, DataCompletionHandler completion) = 0;

    // Ends a request early (see "Ending a request").
    virtual void cancelRequest(PhotoRequestID requestID) = 0;

    // Deletes `assets` from the library in one change; nobody is asked. `completion` runs exactly
    // once, on a provider thread, when the change is over: success with no error when every item is
    // gone, else false with the error that stopped the change (an item the library no longer has is
    // one). A change that fails part way is not undone: the items deleted before the failure stay
    // deleted, and the error's description says how many. Fetches that start after the completion
    // no longer list the deleted items, and the change observers are told of the change.
    virtual void deleteAssets(const std::vector<PhotoAsset>& assets, ChangeCompletion completion) = 0;

    // Change observation: a registered observer is told, on a provider thread, each time the
    // provider finds the library's items changed since it last looked. Registering an observer twice
    // keeps it once. Once unregisterChangeObserver has returned the observer is not called again (a
    // call under way is waited for), so it may then be destroyed. A provider that cannot see changes
    // keeps these defaults and never calls.
    virtual void registerChangeObserver(PhotoLibraryChangeObserver&) {}
    virtual void unregisterChangeObserver(PhotoLibraryChangeObserver&) {}
};

} // namespace glimmerdeck::platform
