#pragma once

#include "core/ActorThread.h"
#include "core/CancellationToken.h"
#include "core/GlimmerdeckError.h"
#include "models/ModelFileDownloadRequest.h"

#include <QCoroTask>
#include <QFileDevice>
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

// Fetches model files one at a time over HTTPS (every redirect target is checked the same way):
//  1. the bytes are streamed into "<destination>.partial", hashed as written; a partial file left by an
//     interrupted transfer, in this process or an earlier one, is resumed with an HTTP Range request
//     (a server that answers with the whole file instead is followed from its first byte);
//  2. before a byte is fetched the file system must have room for the rest of the file;
//  3. only once the file has exactly its size and digest it is renamed over the destination, so a
//     half-written or wrong file is never where a model is looked for.
// A wrong size or digest discards the partial file (the next attempt starts afresh); a network
// failure, a full disk or a cancellation keeps it for the next attempt to resume.
//
// A serialised object on its own thread: the network, the file writes and the hashing run there;
// callers resume on their own thread. Cancelling the token aborts the running transfer; the call then
// fails with CancellationError.
class ModelArtifactDownloader {
public:
    class DownloadError : public GlimmerdeckError {
    public:
        // invalidResponse: an answer that is not the file (a status outside 2xx, a listing that does
        // not read); checksumMismatch: the bytes are not the file's size or digest; invalidArtifacts:
        // fetched files that do not make a model; archiveUnavailable: this build has no download for
        // the model.
        enum class Kind { invalidResponse, checksumMismatch, invalidArtifacts, archiveUnavailable };
        explicit DownloadError(Kind kind);
        DownloadError(Kind kind, const QString& description);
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
        // The hub could not be reached or the connection to it broke (no host, refused, timed out, no
        // route, a proxy out of reach): what a machine without a network meets, unlike TLS or protocol trouble.
        bool meansNoNetwork() const;

    private:
        int m_code;
    };
    // A downloaded file could not be written (a full disk among others).
    class FileError : public GlimmerdeckError {
    public:
        FileError(QFileDevice::FileError code, const QString& reason);
        QFileDevice::FileError code() const { return m_code; }

    private:
        QFileDevice::FileError m_code;
    };
    // The file system has less room than the download needs; nothing was fetched.
    class DiskSpaceError : public GlimmerdeckError {
    public:
        DiskSpaceError(std::int64_t needed, std::int64_t available);
        std::int64_t needed() const { return m_needed; }
        std::int64_t available() const { return m_available; }

    private:
        std::int64_t m_needed;
        std::int64_t m_available;
    };

    struct Configuration {
        std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};  // no byte for this long
        std::chrono::milliseconds fileTimeout{std::chrono::hours(6)};      // one file, in total
        // Plain http to 127.0.0.1 is accepted too (tests serve files over loopback). Never in the app.
        bool allowLoopbackHttp = false;
    };

    using Progress = std::function<void(double fraction)>; // called on the downloader's thread

    // Free bytes of the file system that holds `folder`; -1 when it cannot be told.
    static std::int64_t availableBytes(const QString& folder);
    // The suffix of the file a transfer writes beside its destination.
    static inline const QString partialSuffix = QStringLiteral(".partial");

    explicit ModelArtifactDownloader(std::shared_ptr<FileUtils> fileUtils);
    ModelArtifactDownloader(std::shared_ptr<FileUtils> fileUtils, Configuration configuration);
    ~ModelArtifactDownloader();
    ModelArtifactDownloader(const ModelArtifactDownloader&) = delete;
    ModelArtifactDownloader& operator=(const ModelArtifactDownloader&) = delete;

    // Installs one file as described above. Any 2xx status is an answer (206 only to a range asked
    // for), another gives invalidResponse. An answer announced or running past request.size is cut
    // off at once; it, a short one and a wrong digest give checksumMismatch. Progress is the file's
    // bytes on disk (resumed ones included) over request.size, as the bytes arrive. Throws
    // DownloadError, NetworkError, FileError, DiskSpaceError, std::system_error (a failed file-system
    // call) or CancellationError.
    QCoro::Task<> downloadFile(ModelFileDownloadRequest request, Progress progress, CancellationToken token = {});

    // The body of a small document (a file listing): status 200 and at most `limit` bytes, else
    // invalidResponse. Throws as downloadFile does.
    QCoro::Task<QByteArray> fetchDocument(QUrl url, qint64 limit, CancellationToken token = {});

    // https with a host; with allowLoopbackHttp also http://127.0.0.1.
    static bool isAllowedTarget(const QUrl& url, bool allowLoopbackHttp);

private:
    struct Abort;
    struct Sink;
    QCoro::Task<> runFile(ModelFileDownloadRequest request, Progress progress, CancellationToken token);
    QCoro::Task<> fetch(const QUrl& url, qint64 offset, Sink& sink, Abort& abort, const CancellationToken& token);
    QNetworkAccessManager& network();

    std::shared_ptr<FileUtils> m_fileUtils;
    Configuration m_configuration;
    std::unique_ptr<ActorThread> m_thread;
    QNetworkAccessManager* m_network = nullptr; // lives on m_thread
};

} // namespace glimmerdeck::models
