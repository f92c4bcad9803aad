/*
 * Sorts a failed photo request by its cloud flag, its error and the connection state, then turns
 * that class into a log line and a load result. The classification is shared by the full image,
 * processing and thumbnail paths, so their outcomes agree on which failures are permanent. Only
 * failures that neither the network nor the cloud explains become permanent; the remaining ones
 * are reported as network failures. Thumbnail facts are first copied into a metadata value, from
 * which the class is worked out again.
 */
#include "sources/ImageRequestFailure.h"

#include "sources/PhotosLog.h"

namespace glimmerdeck::sources {

using library::ImageLoadFailureReason;
using library::ImageLoadResult;
using platform::PhotoRequestError;

// The order of the tests decides: the cloud flag outranks any error, and the error's domain
// outranks the connection state. An error from the URL domain is therefore a urlError even while
// online.
ImageRequestFailure imageRequestFailure(bool inCloud, const std::optional<PhotoRequestError>& error,
                                        bool isNetworkConnected) {
    if (inCloud) return ImageRequestFailure::inCloud;
    if (!error) return ImageRequestFailure::noError;
    if (error->domain == PhotoRequestError::urlDomain) return ImageRequestFailure::urlError;
    if (error->domain == PhotoRequestError::cloudLibraryDomain) return ImageRequestFailure::cloudLibraryError;
    // Other codes of this domain fall through to the last line, where being online makes them
    // permanent and being offline does not.
    if (error->domain == PhotoRequestError::libraryDomain && error->code == PhotoRequestError::networkAccessRequiredCode) {
        return ImageRequestFailure::networkAccessRequired;
    }
    return isNetworkConnected ? ImageRequestFailure::otherErrorOnline : ImageRequestFailure::otherErrorOffline;
}

// The error only fills in the message; the class is taken as given. A missing error is printed as
// an empty domain, code 0 or empty text.
void logImageRequestFailure(ImageRequestFailure failure, const QString& assetId,
                            const std::optional<PhotoRequestError>& error) {
    const QString image = QStringLiteral("Image ") + assetId;
    switch (failure) {
    case ImageRequestFailure::inCloud:
        PhotosLog::warning(image + QStringLiteral(" is in iCloud and failed to download — network failure"));
        return;
    case ImageRequestFailure::urlError:
    case ImageRequestFailure::cloudLibraryError:
    case ImageRequestFailure::networkAccessRequired:
        PhotosLog::warning(image + QStringLiteral(" failed with network error (%1:%2) — network failure")
                                       .arg(error ? error->domain : QString())
                                       .arg(error ? error->code : 0));
        return;
    case ImageRequestFailure::otherErrorOnline:
        PhotosLog::error(image + QStringLiteral(" failed permanently: ") + (error ? error->description : QString()));
        return;
    case ImageRequestFailure::otherErrorOffline:
        PhotosLog::warning(image + QStringLiteral(" failed while offline — classifying as network failure"));
        return;
    case ImageRequestFailure::noError:
        PhotosLog::warning(image + QStringLiteral(" returned no data and no Photos error — treating as network failure"));
        return;
    }
}

// Cancellation arrives either as the flag or as a URL error with the cancelled code. The
// classification looks at neither, so a cancelled request passed to it would come out as an
// ordinary failure, for example a urlError.
bool isCancelledResult(const platform::PhotoResultInfo& info) {
    return info.cancelled || (info.error && info.error->domain == PhotoRequestError::urlDomain &&
                              info.error->code == PhotoRequestError::urlCancelledCode);
}

ImageLoadResult classifyImageRequestFailure(const std::optional<platform::PhotoResultInfo>& info, const QString& assetId,
                                            bool isNetworkConnected) {
    const platform::PhotoResultInfo facts = info.value_or(platform::PhotoResultInfo{});
    const ImageRequestFailure failure = imageRequestFailure(facts.inCloud, facts.error, isNetworkConnected);
    logImageRequestFailure(failure, assetId, facts.error);
    // A request with no error at all is a network failure here, even while online;
    // processingFailureOutcome differs when data arrived.
    if (failure == ImageRequestFailure::otherErrorOnline) {
        return ImageLoadResult::permanentFailure(ImageLoadFailureReason::photosRequestFailed);
    }
    return ImageLoadResult::networkFailure();
}

// Gives the outcome when the request's result could not be turned into an image, without logging.
// Whether data arrived picks the reason: an unexplained online error is a decode failure with data
// and a request failure without.
ImageLoadResult processingFailureOutcome(const platform::PhotoResultInfo& info, bool dataArrived,
                                         bool isNetworkConnected) {
    switch (imageRequestFailure(info.inCloud, info.error, isNetworkConnected)) {
    case ImageRequestFailure::otherErrorOnline:
        return ImageLoadResult::permanentFailure(dataArrived ? ImageLoadFailureReason::photosDataDecodeFailed
                                                             : ImageLoadFailureReason::photosRequestFailed);
    case ImageRequestFailure::noError:
        // Data that came without an error while online must itself be unusable, so it is
        // permanent. The same case offline stays a network failure.
        if (dataArrived && isNetworkConnected) {
            return ImageLoadResult::permanentFailure(ImageLoadFailureReason::photosDataDecodeFailed);
        }
        return ImageLoadResult::networkFailure();
    default:
        return ImageLoadResult::networkFailure();
    }
}

// The domain and code stay unset without an error, and hasError is kept separately, so that an
// error lacking them can be told from no error.
ThumbnailFailureLogMetadata ThumbnailFailureLogMetadata::of(const QString& assetId, const platform::PhotoResultInfo& info,
                                                            bool isNetworkConnected) {
    ThumbnailFailureLogMetadata metadata;
    metadata.assetId = assetId;
    metadata.isInCloud = info.inCloud;
    metadata.hasError = info.error.has_value();
    if (info.error) {
        metadata.errorDomain = info.error->domain;
        metadata.errorCode = info.error->code;
    }
    metadata.errorDescription = info.error ? info.error->description : QStringLiteral("unknown error");
    metadata.isNetworkConnected = isNetworkConnected;
    return metadata;
}

namespace {

// The error the metadata describes, when it names both a domain and a code.
std::optional<PhotoRequestError> errorOf(const ThumbnailFailureLogMetadata& metadata) {
    // Both parts are needed, since the classification compares the domain and, for one domain, the
    // code as well.
    if (!metadata.errorDomain || !metadata.errorCode) return std::nullopt;
    return PhotoRequestError{*metadata.errorDomain, *metadata.errorCode, metadata.errorDescription};
}

ImageRequestFailure failureOf(const ThumbnailFailureLogMetadata& metadata) {
    const auto error = errorOf(metadata);
    // The shared classification is used only when the error is complete or truly absent. An
    // incomplete one passed as none would come out as noError, a network failure, where online it
    // has to be permanent.
    if (error || !metadata.hasError) return imageRequestFailure(metadata.isInCloud, error, metadata.isNetworkConnected);
    // An error without domain and code is no network error.
    if (metadata.isInCloud) return ImageRequestFailure::inCloud;
    return metadata.isNetworkConnected ? ImageRequestFailure::otherErrorOnline : ImageRequestFailure::otherErrorOffline;
}

} // namespace

// Follows the same rule as classifyImageRequestFailure but writes no log; logThumbnailFailure does
// that separately.
ImageLoadResult ThumbnailFailureLogMetadata::outcome() const {
    if (failureOf(*this) == ImageRequestFailure::otherErrorOnline) {
        return ImageLoadResult::permanentFailure(ImageLoadFailureReason::photosRequestFailed);
    }
    return ImageLoadResult::networkFailure();
}

void logThumbnailFailure(const ThumbnailFailureLogMetadata& metadata) {
    const auto error = errorOf(metadata);
    // The class comes from the metadata, not from the error built here. That error, with an empty
    // domain and code 0, only carries the description into the message.
    logImageRequestFailure(failureOf(metadata), metadata.assetId,
                           error ? error : std::optional<PhotoRequestError>(PhotoRequestError{
                                               QString(), 0, metadata.errorDescription}));
}

} // namespace glimmerdeck::sources
