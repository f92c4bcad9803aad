#include "models/ModelArtifactDownloader.h"

#include "core/AsyncKit.h"
#include "logging/FileUtils.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace glimmerdeck::models {

namespace {

constexpr qint64 kChunkBytes = 1 << 20;

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

QString byteCount(std::int64_t bytes) { return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat); }

// "bytes <first>-<last>/<total>" of a 206 answer.
bool rangeAnswers(const QByteArray& contentRange, qint64 first, qint64 total) {
    static const QRegularExpression pattern(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
    const auto match = pattern.match(QString::fromLatin1(contentRange.trimmed()));
    return match.hasMatch() && match.captured(1).toLongLong() == first && match.captured(3).toLongLong() == total &&
           match.captured(2).toLongLong() == total - 1;
}

} // namespace

// What a cancellation stops: the running transfer. Touched on the downloader's thread only.
struct ModelArtifactDownloader::Abort {
    QPointer<QNetworkReply> reply;
    void now() const {
        if (reply) reply->abort();
    }
};

// Where the bytes of one answer go: a file being hashed, or a document in memory. `written` counts
// what is already there, so that a resumed transfer knows where it stands.
struct ModelArtifactDownloader::Sink {
    qint64 total = 0;
    qint64 written = 0;
    QFileDevice* file = nullptr;
    QCryptographicHash* hash = nullptr;
    QByteArray* document = nullptr;
    std::function<bool()> restart;                 // the server sent the whole file after all; false: failed
    std::function<void(double)> progress;          // may be empty
    bool exactSize = true;                         // a document may be shorter than its limit

    bool write(const QByteArray& chunk) {
        if (document) {
            document->append(chunk);
        } else {
            if (file->write(chunk) != chunk.size()) return false;
            hash->addData(chunk);
        }
        written += chunk.size();
        return true;
    }
};

namespace {

// What each kind means to the person who waits for the model.
QString meaning(ModelArtifactDownloader::DownloadError::Kind kind) {
    using Kind = ModelArtifactDownloader::DownloadError::Kind;
    switch (kind) {
    case Kind::invalidResponse: return QStringLiteral("the model hub gave an unexpected answer");
    case Kind::checksumMismatch: return QStringLiteral("a downloaded file is not the published one");
    case Kind::invalidArtifacts: return QStringLiteral("the downloaded files do not make a usable model");
    case Kind::archiveUnavailable: return QStringLiteral("this build has no download for the model");
    }
    return {};
}

} // namespace

ModelArtifactDownloader::DownloadError::DownloadError(Kind kind)
    : GlimmerdeckError(QStringLiteral("The model download failed: %1 (%2).").arg(meaning(kind), caseName(kind))),
      m_kind(kind) {}

ModelArtifactDownloader::DownloadError::DownloadError(Kind kind, const QString& description)
    : GlimmerdeckError(
          QStringLiteral("The model download failed: %1 (%2: %3).").arg(meaning(kind), caseName(kind), description)),
      m_kind(kind) {}

QString ModelArtifactDownloader::DownloadError::caseName(Kind kind) {
    switch (kind) {
    case Kind::invalidResponse: return QStringLiteral("invalidResponse");
    case Kind::checksumMismatch: return QStringLiteral("checksumMismatch");
    case Kind::invalidArtifacts: return QStringLiteral("invalidArtifacts");
    case Kind::archiveUnavailable: return QStringLiteral("archiveUnavailable");
    }
    return {};
}

ModelArtifactDownloader::NetworkError::NetworkError(int code)
    : GlimmerdeckError(QStringLiteral("The model download failed: the model hub could not be reached or stopped "
                                      "answering (network error %1).")
                           .arg(code)),
      m_code(code) {}

bool ModelArtifactDownloader::NetworkError::meansNoNetwork() const {
    switch (m_code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError: // socket errors Qt has no name for, an unreachable network among them
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError: return true;
    default: return false;
    }
}

ModelArtifactDownloader::FileError::FileError(QFileDevice::FileError code, const QString& reason)
    : GlimmerdeckError(QStringLiteral("A model file could not be written: %1.").arg(reason)), m_code(code) {}

ModelArtifactDownloader::DiskSpaceError::DiskSpaceError(std::int64_t needed, std::int64_t available)
    : GlimmerdeckError(QStringLiteral("There is not enough free disk space for the model download: %1 needed, %2 free.")
                           .arg(byteCount(needed), byteCount(available))),
      m_needed(needed), m_available(available) {}

std::int64_t ModelArtifactDownloader::availableBytes(const QString& folder) {
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady()) return -1;
    return storage.bytesAvailable();
}

ModelArtifactDownloader::ModelArtifactDownloader(std::shared_ptr<FileUtils> fileUtils)
    : ModelArtifactDownloader(std::move(fileUtils), Configuration{}) {}

ModelArtifactDownloader::ModelArtifactDownloader(std::shared_ptr<FileUtils> fileUtils, Configuration configuration)
    : m_fileUtils(std::move(fileUtils)), m_configuration(std::move(configuration)),
      m_thread(std::make_unique<ActorThread>(QStringLiteral("model-downloader"))) {}

ModelArtifactDownloader::~ModelArtifactDownloader() {
    if (m_network) m_thread->executor().post([network = m_network] { delete network; });
    m_thread.reset();
}

bool ModelArtifactDownloader::isAllowedTarget(const QUrl& url, bool allowLoopbackHttp) {
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return allowLoopbackHttp && url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
}

QNetworkAccessManager& ModelArtifactDownloader::network() {
    if (!m_network) m_network = new QNetworkAccessManager;
    return *m_network;
}

QCoro::Task<> ModelArtifactDownloader::downloadFile(ModelFileDownloadRequest request, Progress progress,
                                                    CancellationToken token) {
    // Made outside the co_await expression: GCC 12 may destroy a capturing temporary twice.
    auto body = [this, request = std::move(request), progress = std::move(progress), token]() -> QCoro::Task<> {
        co_await runFile(request, progress, token);
    };
    co_await runOn(m_thread->executor(), std::move(body));
}

QCoro::Task<QByteArray> ModelArtifactDownloader::fetchDocument(QUrl url, qint64 limit, CancellationToken token) {
    auto body = [this, url = std::move(url), limit, token]() -> QCoro::Task<QByteArray> {
        if (!isAllowedTarget(url, m_configuration.allowLoopbackHttp))
            throw DownloadError(DownloadError::Kind::invalidResponse);
        const auto abort = std::make_shared<Abort>();
        const auto registration = token.onCancel([executor = m_thread->executor(), abort] {
            executor.post([abort] { abort->now(); });
        });
        QByteArray document;
        Sink sink;
        sink.total = limit;
        sink.document = &document;
        sink.exactSize = false;
        sink.restart = [&] {
            document.clear();
            return true;
        };
        co_await fetch(url, 0, sink, *abort, token);
        co_return document;
    };
    co_return co_await runOn(m_thread->executor(), std::move(body));
}

QCoro::Task<> ModelArtifactDownloader::runFile(ModelFileDownloadRequest request, Progress progress,
                                               CancellationToken token) {
    const bool byBlobId = request.sha256.isEmpty();
    if (!isAllowedTarget(request.url, m_configuration.allowLoopbackHttp) || request.size < 1 ||
        byBlobId == request.gitBlobSHA1.isEmpty())
        throw DownloadError(DownloadError::Kind::invalidResponse);
    const QString parent = QFileInfo(request.destination).absolutePath();
    const QString partialPath = request.destination + partialSuffix;

    const auto abort = std::make_shared<Abort>();
    const auto registration = token.onCancel([executor = m_thread->executor(), abort] {
        executor.post([abort] { abort->now(); });
    });

    QCryptographicHash hash(byBlobId ? QCryptographicHash::Sha1 : QCryptographicHash::Sha256);
    const auto startHash = [&] {
        hash.reset();
        if (byBlobId) hash.addData(QByteArrayLiteral("blob ") + QByteArray::number(request.size) + '\0');
    };
    const QString expected = byBlobId ? request.gitBlobSHA1 : request.sha256;
    // Hashes the first `count` bytes of `source` into `hash`.
    const auto hashPrefix = [&](QFile& source, qint64 count) {
        for (qint64 read = 0; read < count;) {
            token.throwIfCancelled();
            const QByteArray chunk = source.read(std::min(kChunkBytes, count - read));
            if (chunk.isEmpty()) throw FileError(source.error(), source.errorString());
            hash.addData(chunk);
            read += chunk.size();
        }
    };

    // A file fetched whole before (its installation stopped after the transfer) is not fetched again.
    if (QFileInfo(request.destination).size() == request.size) {
        QFile existing(request.destination);
        if (existing.open(QIODevice::ReadOnly)) {
            startHash();
            hashPrefix(existing, request.size);
            if (QString::fromLatin1(hash.result().toHex()) == expected) {
                if (progress) progress(1.0);
                co_return;
            }
        }
    }

    // The room is checked before the partial file is made, so that a refused download leaves nothing.
    {
        const qint64 left = QFileInfo(partialPath).size();
        const qint64 needed = request.size - (left <= request.size ? left : 0);
        const std::int64_t available = availableBytes(parent);
        if (available >= 0 && available < needed) throw DiskSpaceError(needed, available);
    }
    QFile file(partialPath);
    if (!file.open(QIODevice::ReadWrite)) throw FileError(file.error(), file.errorString());
    const auto discard = [&] {
        file.close();
        QFile::remove(partialPath);
    };
    startHash();
    // What an earlier transfer left is taken as it stands: the digest at the end proves it.
    qint64 resumed = file.size();
    if (resumed > request.size) {
        if (!file.resize(0)) throw FileError(file.error(), file.errorString());
        resumed = 0;
    }
    hashPrefix(file, resumed);

    Sink sink;
    sink.total = request.size;
    sink.written = resumed;
    sink.file = &file;
    sink.hash = &hash;
    sink.restart = [&] {
        if (!file.resize(0) || !file.seek(0)) return false;
        startHash();
        sink.written = 0;
        return true;
    };
    int reportedPermille = -1;
    sink.progress = [&](double fraction) {
        const int permille = static_cast<int>(fraction * 1000);
        if (!progress || permille == reportedPermille) return;
        reportedPermille = permille;
        progress(fraction);
    };
    try {
        if (resumed < request.size) {
            // Nothing to skip in a fresh file, which may be one that cannot seek at all (a device).
            if (resumed > 0 && !file.seek(resumed)) throw FileError(file.error(), file.errorString());
            co_await fetch(request.url, resumed, sink, *abort, token);
        }
        if (!file.flush()) throw FileError(file.error(), file.errorString());
        token.throwIfCancelled();
        if (sink.written != request.size || QString::fromLatin1(hash.result().toHex()) != expected)
            throw DownloadError(DownloadError::Kind::checksumMismatch);
    } catch (const DownloadError&) {
        // A wrong file is never resumed.
        discard();
        throw;
    }
    sink.progress(1.0);
    file.close();
    // rename() replaces an existing file in one step.
    if (::rename(QFile::encodeName(partialPath).constData(), QFile::encodeName(request.destination).constData()) != 0)
        throwErrno("rename");
}

QCoro::Task<> ModelArtifactDownloader::fetch(const QUrl& url, qint64 offset, Sink& sink, Abort& abort,
                                             const CancellationToken& token) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(m_configuration.stallTimeout.count()));
    if (offset > 0) request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
    // What is hashed must be the file as the hub stores it, never a compressed transfer of it.
    request.setRawHeader("Accept-Encoding", "identity");
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(network().get(request), [](QNetworkReply* r) {
        r->disconnect();
        r->deleteLater();
    });
    // Bounds what the reply buffers while this thread writes and hashes.
    reply->setReadBufferSize(4 * kChunkBytes);
    abort.reply = reply.get();

    enum class Refusal { none, status, size, writeFailed };
    Refusal refusal = Refusal::none;
    bool started = false;
    qint64 startedAt = 0; // what the sink held when this answer's first byte came
    bool timedOut = false;
    const auto refuse = [&](Refusal why) {
        refusal = why;
        if (!reply->isFinished()) reply->abort();
    };
    // Whether the answer is the file from where this transfer stands; decided on its first bytes.
    const auto start = [&]() -> bool {
        const QVariant answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!answered.isValid()) return false; // no answer at all: nothing to take
        const int status = answered.toInt();
        if (status == 206) {
            if (offset == 0 || !rangeAnswers(reply->rawHeader("Content-Range"), offset, sink.total)) {
                refuse(Refusal::status);
                return false;
            }
        } else if (status >= 200 && status <= 299) {
            if (sink.written > 0 && !sink.restart()) {
                refuse(Refusal::writeFailed);
                return false;
            }
        } else {
            refuse(Refusal::status);
            return false;
        }
        // An answer longer than the file can be is refused before its first byte is written.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && sink.written + length.toLongLong() > sink.total) {
            refuse(Refusal::size);
            return false;
        }
        started = true;
        startedAt = sink.written;
        return true;
    };
    const auto drain = [&] {
        if (refusal != Refusal::none || (!started && !start())) return;
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kChunkBytes);
            if (sink.written + chunk.size() > sink.total) return refuse(Refusal::size);
            if (!sink.write(chunk)) return refuse(Refusal::writeFailed);
        }
        if (sink.progress) sink.progress(static_cast<double>(sink.written) / static_cast<double>(sink.total));
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), drain);
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl& target) {
        if (isAllowedTarget(target, m_configuration.allowLoopbackHttp)) Q_EMIT reply->redirectAllowed();
        else refuse(Refusal::status);
    });
    QTimer fileTimer;
    fileTimer.setSingleShot(true);
    QObject::connect(&fileTimer, &QTimer::timeout, reply.get(), [&] {
        timedOut = true;
        reply->abort();
    });
    fileTimer.start(m_configuration.fileTimeout);

    if (!reply->isFinished()) co_await qCoro(reply.get()).waitForFinished();
    fileTimer.stop();
    // What arrived before a connection broke is the file's next bytes all the same: a resumed transfer
    // starts after them.
    drain();

    token.throwIfCancelled();
    if (refusal == Refusal::writeFailed) throw FileError(sink.file->error(), sink.file->errorString());
    if (refusal == Refusal::status) throw DownloadError(DownloadError::Kind::invalidResponse);
    if (refusal == Refusal::size)
        throw DownloadError(sink.document ? DownloadError::Kind::invalidResponse : DownloadError::Kind::checksumMismatch);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.toInt();
    if (status.isValid() && (code < 200 || code > 299)) throw DownloadError(DownloadError::Kind::invalidResponse);
    // The stall time-out aborts the reply; so does the file time-out above.
    const auto error = reply->error();
    if (timedOut || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw NetworkError(QNetworkReply::TimeoutError);
    if (error != QNetworkReply::NoError) throw NetworkError(error);
    if (!status.isValid()) throw DownloadError(DownloadError::Kind::invalidResponse);
    if (sink.exactSize && sink.written != sink.total) {
        // An answer that brought all it announced, or announced nothing, is all the server has: the
        // file is shorter. One that brought less than it announced was cut off (Qt may not report a
        // connection that closed early as an error): the next attempt resumes.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (started && (!length.isValid() || sink.written - startedAt == length.toLongLong()))
            throw DownloadError(DownloadError::Kind::checksumMismatch);
        throw NetworkError(QNetworkReply::RemoteHostClosedError);
    }
}

} // namespace glimmerdeck::models
