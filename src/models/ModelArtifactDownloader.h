#pragma once

#include "core/ActorThread.h"
#include "core/CancellationToken.h"
#include "core/GlimmerdeckError.h"
#include "models/ModelDownloadRequest.h"
#include "models/ModelFileDownloadRequest.h"

#include <QCoroTask>
#include <QFileDevice>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QCryptographicHash;
class QNetworkAccessManager;

namespace glimmerdeck {
class FileUtils;
}

namespace glimmerdeck::models {

// Turns a model archive published in parts into an installed model folder:
//  1. the parts are fetched one after another over HTTPS (every redirect target is checked the same
//     way) and streamed into one ".download-<UUID>" file beside the destination, hashed as written;
//     each answer must be status 200 with exactly the manifest's byte count;
//  2. the joined archive's lower-case SHA-256 must equal the expected text exactly;
//  3. only then /usr/bin/tar unpacks it (no shell) into a ".model-<UUID>" folder beside the
//     destination, the caller validates the unpacked top-level folder, and it is swapped in with one
//     renameat2(RENAME_EXCHANGE), so an existing model is replaced only by a validated one.
// Every path removes both temporaries; the first download of a downloader into a folder also removes
// the ones an earlier process left behind there. Progress runs 0 to 0.9 while the parts arrive (equal
// shares per part), 0.92 once the digest matched, 1.0 when installed. A model published as plain files
// is fetched the same way, one file at a time (downloadFile).
//
// A serialised object on its own thread: the network, the file writes, the hashing and the wait for
// tar run there; callers resume on their own thread. Cancelling the token aborts the running
// transfer or kills tar; the call then fails with CancellationError.
class ModelArtifactDownloader {
public:
    class DownloadError : public GlimmerdeckError {
    public:
        enum class Kind { invalidResponse, checksumMismatch, extractionFailed, invalidArtifacts, archiveUnavailable };
        explicit DownloadError(Kind kind);
        Kind kind() const { return m_kind; }
        static QString caseName(Kind kind);

    private:
        Kind m_kind;
    };
    // A transfer that failed below HTTP (no connection, time-out, TLS); the code is a
    // QNetworkReply::NetworkError.
    class NetworkError : public GlimmerdeckError {
    public:
        explicit NetworkError(int code);
        int code() const { return m_code; }

    private:
        int m_code;
    };
    // A downloaded file could not be written.
    class FileError : public GlimmerdeckError {
    public:
        explicit FileError(QFileDevice::FileError code);
        QFileDevice::FileError code() const { return m_code; }

    private:
        QFileDevice::FileError m_code;
    };

    struct Configuration {
        std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};  // no byte for this long
        std::chrono::milliseconds partTimeout{std::chrono::seconds(1800)}; // one part, in total
        // Plain http to 127.0.0.1 is accepted too (tests serve archives over loopback). Never in the app.
        bool allowLoopbackHttp = false;
        QString tarPath = QStringLiteral("/usr/bin/tar");
    };

    using Progress = std::function<void(double fraction)>; // called on the downloader's thread

    explicit ModelArtifactDownloader(std::shared_ptr<FileUtils> fileUtils);
    ModelArtifactDownloader(std::shared_ptr<FileUtils> fileUtils, Configuration configuration);
    ~ModelArtifactDownloader();
    ModelArtifactDownloader(const ModelArtifactDownloader&) = delete;
    ModelArtifactDownloader& operator=(const ModelArtifactDownloader&) = delete;

    // Installs the archive at request.destination; throws DownloadError, NetworkError, FileError,
    // std::system_error (a failed file-system call) or CancellationError.
    QCoro::Task<> downloadArchive(ModelDownloadRequest request, Progress progress, CancellationToken token = {});

    // Installs one plain file: fetched like an archive part into a ".download-<UUID>" file beside
    // request.destination, hashed as written, and renamed over the destination only once it has
    // exactly request.size bytes and the expected digest. Any 2xx status is an answer, another gives
    // invalidResponse. An answer announced or running past request.size is cut off at once; it, a
    // short one and a wrong digest give checksumMismatch. Progress is written bytes over the announced
    // length (over request.size when none is announced), clamped to 0...1, as the bytes arrive.
    // Throws as downloadArchive does.
    QCoro::Task<> downloadFile(ModelFileDownloadRequest request, Progress progress, CancellationToken token = {});

    // https with a host; with allowLoopbackHttp also http://127.0.0.1.
    static bool isAllowedTarget(const QUrl& url, bool allowLoopbackHttp);

private:
    struct Abort;
    struct Transfer;
    QCoro::Task<> run(ModelDownloadRequest request, Progress progress, CancellationToken token);
    QCoro::Task<> runFile(ModelFileDownloadRequest request, Progress progress, CancellationToken token);
    QCoro::Task<> fetch(const Transfer& transfer, QFileDevice& file, QCryptographicHash& hash,
                        const std::function<void(double)>& fractionDone, Abort& abort, const CancellationToken& token);
    QCoro::Task<> extract(const QString& archive, const ModelDownloadRequest& request, Abort& abort,
                          const CancellationToken& token);
    void sweepLeftovers(const QString& folder);
    QNetworkAccessManager& network();

    std::shared_ptr<FileUtils> m_fileUtils;
    Configuration m_configuration;
    std::unique_ptr<ActorThread> m_thread;
    QNetworkAccessManager* m_network = nullptr; // lives on m_thread
    QSet<QString> m_sweptFolders;               // touched on m_thread only
};

} // namespace glimmerdeck::models
