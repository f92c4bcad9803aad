#pragma once

#include "library/ImageLoadResult.h"
#include "platform/photos/PhotoAssetProvider.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace glimmerdeck::sources {

// Whether a library image request that gave no image should be retried when the network is back or
// given up. The rows of the rule, first match wins.
enum class ImageRequestFailure {
    inCloud = 1,             // the item is only in the cloud: network
    urlError,                // a transfer error: network
    cloudLibraryError,       // the cloud store's error: network
    networkAccessRequired,   // the library's error 3164: network
    otherErrorOnline,        // any other error while online: permanent
    otherErrorOffline,       // any other error while offline: network
    noError,                 // nothing said why: network
};

ImageRequestFailure imageRequestFailure(bool inCloud, const std::optional<platform::PhotoRequestError>& error,
                                        bool isNetworkConnected);

// Writes the row's line for `assetId` ("photos://" + local identifier): warnings, or for
// otherErrorOnline the error "failed permanently", reported to crash reporting.
void logImageRequestFailure(ImageRequestFailure failure, const QString& assetId,
                            const std::optional<platform::PhotoRequestError>& error);

// The library marked the request cancelled, or it ended with a cancelled transfer.
bool isCancelledResult(const platform::PhotoResultInfo& info);

// The verdict on a request that ended without an image and was not cancelled, with its log line:
// networkFailure, or permanentFailure(photosRequestFailed). No info counts as an empty one.
library::ImageLoadResult classifyImageRequestFailure(const std::optional<platform::PhotoResultInfo>& info,
                                                     const QString& assetId, bool isNetworkConnected);

// What a processing load reports when its data gives no image (`dataArrived`: bytes came but did
// not decode). Data without any error that does not decode while online is permanent
// (photosDataDecodeFailed): fetching it again would not make it decode.
library::ImageLoadResult processingFailureOutcome(const platform::PhotoResultInfo& info, bool dataArrived,
                                                  bool isNetworkConnected);

// Facts of a thumbnail request that ended, logged if no image comes out of it.
struct ThumbnailFailureLogMetadata {
    QString assetId;
    bool isInCloud = false;
    std::optional<QString> errorDomain;
    std::optional<std::int64_t> errorCode;
    QString errorDescription; // "unknown error" without an error
    bool hasError = false;
    bool isNetworkConnected = true;

    static ThumbnailFailureLogMetadata of(const QString& assetId, const platform::PhotoResultInfo& info,
                                          bool isNetworkConnected);
    // The verdict these facts give: networkFailure or permanentFailure(photosRequestFailed).
    library::ImageLoadResult outcome() const;
};

void logThumbnailFailure(const ThumbnailFailureLogMetadata& metadata);

} // namespace glimmerdeck::sources
