#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace glimmerdeck::models {

// The failure vocabulary of model setup: the privacy-safe description of any error (what logs and
// crash reports carry) and the messages a model's readiness entry shows after each kind of failure.
struct ModelSetupFailures {
    // A download error or a SigLIP 2 error gives its case name (no payload). Any other error gives a
    // chain of at most four entries "domain=<d> code=<n>" joined by "; underlying: ", following
    // std::nested_exception; the domain is "network" (a QNetworkReply error), "posix" (errno),
    // "file" (a QFileDevice error), "inference" (a model file or runtime), else "other" with code 0
    // unless the error carries one. Never a message, path or identifier. Never throws.
    static QString describe(const std::exception_ptr& error);

    // What the user is told of a failed download: the error's own description for the app's errors
    // (a full disk, a file that is not the published one, a network failure); nothing for others.
    static std::optional<QString> downloadFailureReason(const std::exception_ptr& error);
    // The download failed for want of a network (ModelArtifactDownloader::NetworkError::meansNoNetwork),
    // not for the hub's answer or a file. Never throws.
    static bool meansNoNetwork(const std::exception_ptr& error);

    // "<display name> failed to initialize", followed by ": <reason>" when the download gave one.
    static QString textModelFailedToInitialize(const std::optional<QString>& reason = std::nullopt);
    static QString siglip2DownloadFailed(const std::optional<QString>& reason = std::nullopt);
    static QString siglip2PreparationFailed();
    static QString siglip2LoadFailedAfterDownload();
    static QString siglip2LoadFailed();
    static QString visualModelUnavailable();
    // The model's download was stopped on request; a retry resumes it.
    static QString downloadStopped();
    // The model has no download in this build (or no hub is set): how to install it by hand.
    static QString noDownloadInThisBuild(const QString& displayName, const QString& convertCommand);
};

} // namespace glimmerdeck::models
