#include "models/ModelArtifactDownloader.h"

#include "core/AsyncKit.h"
#include "logging/FileUtils.h"

#include <QCoroNetworkReply>
#include <QCoroProcess>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace glimmerdeck::models {

namespace {

constexpr qint64 kChunkBytes = 1 << 20;
constexpr double kDownloadShare = 0.9;
constexpr double kVerifiedProgress = 0.92;

QString newName(const char* prefix) {
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Removes a file, a symbolic link or a whole folder (links inside are removed, never followed).
void removePath(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) QDir(path).removeRecursively();
    else QFile::remove(path);
}

// A temporary that is gone when the scope ends, however it ends.
class TemporaryPath {
public:
    explicit TemporaryPath(QString path) : m_path(std::move(path)) {}
    ~TemporaryPath() { removePath(m_path); }
    TemporaryPath(const TemporaryPath&) = delete;
    TemporaryPath& operator=(const TemporaryPath&) = delete;
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

} // namespace

// What a cancellation stops: the running transfer or tar. Touched on the downloader's thread only.
struct ModelArtifactDownloader::Abort {
    QPointer<QNetworkReply> reply;
    QPointer<QProcess> process;
    void now() const {
        if (reply) reply->abort();
        if (process) process->kill();
    }
};

// One answer to fetch: exactly `size` bytes from `url`. Archive parts must answer 200 and any
// length problem is an invalid answer; a plain file takes any 2xx and a wrong length is a checksum
// mismatch, as its digest would be.
struct ModelArtifactDownloader::Transfer {
    QUrl url;
    std::int64_t size = 0;
    bool anySuccessStatus = false;
    DownloadError::Kind wrongSize = DownloadError::Kind::invalidResponse;

    bool accepts(const QVariant& status) const {
        const int code = status.toInt();
        return anySuccessStatus ? code >= 200 && code <= 299 : code == 200;
    }
};

ModelArtifactDownloader::DownloadError::DownloadError(Kind kind)
    : GlimmerdeckError(QStringLiteral("The model download failed (%1).").arg(caseName(kind))), m_kind(kind) {}

QString ModelArtifactDownloader::DownloadError::caseName(Kind kind) {
    switch (kind) {
    case Kind::invalidResponse: return QStringLiteral("invalidResponse");
    case Kind::checksumMismatch: return QStringLiteral("checksumMismatch");
    case Kind::extractionFailed: return QStringLiteral("extractionFailed");
    case Kind::invalidArtifacts: return QStringLiteral("invalidArtifacts");
    case Kind::archiveUnavailable: return QStringLiteral("archiveUnavailable");
    }
    return {};
}

ModelArtifactDownloader::NetworkError::NetworkError(int code)
    : GlimmerdeckError(QStringLiteral("The model download failed (network error %1).").arg(code)), m_code(code) {}

ModelArtifactDownloader::FileError::FileError(QFileDevice::FileError code)
    : GlimmerdeckError(QStringLiteral("A model file could not be written (file error %1).").arg(int(code))),
      m_code(code) {}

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

QCoro::Task<> ModelArtifactDownloader::downloadArchive(ModelDownloadRequest request, Progress progress,
                                                       CancellationToken token) {
    // Made outside the co_await expression: GCC 12 may destroy a capturing temporary twice.
    auto body = [this, request = std::move(request), progress = std::move(progress), token]() -> QCoro::Task<> {
        co_await run(request, progress, token);
    };
    co_await runOn(m_thread->executor(), std::move(body));
}

QCoro::Task<> ModelArtifactDownloader::downloadFile(ModelFileDownloadRequest request, Progress progress,
                                                    CancellationToken token) {
    // Made outside the co_await expression: GCC 12 may destroy a capturing temporary twice.
    auto body = [this, request = std::move(request), progress = std::move(progress), token]() -> QCoro::Task<> {
        co_await runFile(request, progress, token);
    };
    co_await runOn(m_thread->executor(), std::move(body));
}

void ModelArtifactDownloader::sweepLeftovers(const QString& folder) {
    if (m_sweptFolders.contains(folder)) return;
    m_sweptFolders.insert(folder);
    const auto entries = QDir(folder).entryInfoList({QStringLiteral(".download-*"), QStringLiteral(".model-*")},
                                                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const auto& entry : entries) removePath(entry.filePath());
}

QCoro::Task<> ModelArtifactDownloader::run(ModelDownloadRequest request, Progress progress, CancellationToken token) {
    const auto report = [&progress](double fraction) {
        if (progress) progress(fraction);
    };
    if (request.parts.empty()) throw DownloadError(DownloadError::Kind::invalidResponse);
    for (const auto& part : request.parts)
        if (!isAllowedTarget(part.url, m_configuration.allowLoopbackHttp))
            throw DownloadError(DownloadError::Kind::invalidResponse);

    const QString parent = QFileInfo(request.destination).absolutePath();
    m_fileUtils->ensureDirectoryExcludedFromBackup(parent);
    sweepLeftovers(parent);

    const auto abort = std::make_shared<Abort>();
    const auto registration = token.onCancel([executor = m_thread->executor(), abort] {
        executor.post([abort] { abort->now(); });
    });

    const TemporaryPath joined(parent + QLatin1Char('/') + newName(".download-"));
    QFile file(joined.path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) throw FileError(file.error());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const double count = static_cast<double>(request.parts.size());
    for (size_t i = 0; i < request.parts.size(); ++i) {
        token.throwIfCancelled();
        int reportedPermille = -1;
        const std::function<void(double)> partProgress = [&](double fraction) {
            const double overall = (fraction + static_cast<double>(i)) / count * kDownloadShare;
            const int permille = static_cast<int>(overall * 1000);
            if (permille == reportedPermille) return;
            reportedPermille = permille;
            report(overall);
        };
        const Transfer transfer{request.parts[i].url, request.parts[i].size};
        co_await fetch(transfer, file, hash, partProgress, *abort, token);
    }
    if (!file.flush()) throw FileError(file.error());
    file.close();
    token.throwIfCancelled();
    if (QString::fromLatin1(hash.result().toHex()) != request.sha256)
        throw DownloadError(DownloadError::Kind::checksumMismatch);
    report(kVerifiedProgress);

    co_await extract(joined.path(), request, *abort, token);
    report(1.0);
}

QCoro::Task<> ModelArtifactDownloader::runFile(ModelFileDownloadRequest request, Progress progress,
                                               CancellationToken token) {
    if (!isAllowedTarget(request.url, m_configuration.allowLoopbackHttp))
        throw DownloadError(DownloadError::Kind::invalidResponse);
    const QString parent = QFileInfo(request.destination).absolutePath();
    sweepLeftovers(parent);

    const auto abort = std::make_shared<Abort>();
    const auto registration = token.onCancel([executor = m_thread->executor(), abort] {
        executor.post([abort] { abort->now(); });
    });

    const TemporaryPath temporary(parent + QLatin1Char('/') + newName(".download-"));
    QFile file(temporary.path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) throw FileError(file.error());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const Transfer transfer{request.url, request.size, true, DownloadError::Kind::checksumMismatch};
    const std::function<void(double)> report = [&progress](double fraction) {
        if (progress) progress(fraction);
    };
    co_await fetch(transfer, file, hash, report, *abort, token);
    if (!file.flush()) throw FileError(file.error());
    file.close();
    token.throwIfCancelled();
    if (QString::fromLatin1(hash.result().toHex()) != request.sha256)
        throw DownloadError(DownloadError::Kind::checksumMismatch);
    // rename() replaces an existing file in one step.
    const QByteArray from = QFile::encodeName(temporary.path());
    if (::rename(from.constData(), QFile::encodeName(request.destination).constData()) != 0) throwErrno("rename");
}

QCoro::Task<> ModelArtifactDownloader::fetch(const Transfer& transfer, QFileDevice& file, QCryptographicHash& hash,
                                             const std::function<void(double)>& fractionDone, Abort& abort,
                                             const CancellationToken& token) {
    QNetworkRequest request(transfer.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(m_configuration.stallTimeout.count()));
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(network().get(request), [](QNetworkReply* r) {
        r->disconnect();
        r->deleteLater();
    });
    // Bounds what the reply buffers while this thread writes and hashes.
    reply->setReadBufferSize(4 * kChunkBytes);
    abort.reply = reply.get();

    enum class Refusal { none, status, size, writeFailed };
    Refusal refusal = Refusal::none;
    qint64 received = 0;
    bool timedOut = false;
    const auto refuse = [&](Refusal why) {
        refusal = why;
        if (!reply->isFinished()) reply->abort();
    };
    const auto drain = [&] {
        if (refusal != Refusal::none) return;
        if (!transfer.accepts(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute)))
            return refuse(Refusal::status);
        // An answer longer than the file can be is refused before its first byte is written.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 announced = length.isValid() ? length.toLongLong() : 0;
        if (announced > transfer.size) return refuse(Refusal::size);
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kChunkBytes);
            if (received + chunk.size() > transfer.size) return refuse(Refusal::size);
            if (file.write(chunk) != chunk.size()) return refuse(Refusal::writeFailed);
            hash.addData(chunk);
            received += chunk.size();
        }
        const double denominator = static_cast<double>(announced > 0 ? announced : transfer.size);
        fractionDone(std::clamp(static_cast<double>(received) / denominator, 0.0, 1.0));
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), drain);
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl& target) {
        if (isAllowedTarget(target, m_configuration.allowLoopbackHttp)) Q_EMIT reply->redirectAllowed();
        else refuse(Refusal::status);
    });
    QTimer partTimer;
    partTimer.setSingleShot(true);
    QObject::connect(&partTimer, &QTimer::timeout, reply.get(), [&] {
        timedOut = true;
        reply->abort();
    });
    partTimer.start(m_configuration.partTimeout);

    if (!reply->isFinished()) co_await qCoro(reply.get()).waitForFinished();
    partTimer.stop();
    if (reply->error() == QNetworkReply::NoError) drain();

    token.throwIfCancelled();
    if (refusal == Refusal::writeFailed) throw FileError(file.error());
    if (refusal == Refusal::status) throw DownloadError(DownloadError::Kind::invalidResponse);
    if (refusal == Refusal::size) throw DownloadError(transfer.wrongSize);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && !transfer.accepts(status)) throw DownloadError(DownloadError::Kind::invalidResponse);
    // The stall time-out aborts the reply; so does the part time-out above.
    const auto error = reply->error();
    if (timedOut || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw NetworkError(QNetworkReply::TimeoutError);
    if (error != QNetworkReply::NoError) throw NetworkError(error);
    if (!status.isValid()) throw DownloadError(DownloadError::Kind::invalidResponse);
    if (received != transfer.size) throw DownloadError(transfer.wrongSize);
}

QCoro::Task<> ModelArtifactDownloader::extract(const QString& archive, const ModelDownloadRequest& request,
                                               Abort& abort, const CancellationToken& token) {
    const QString parent = QFileInfo(request.destination).absolutePath();
    const TemporaryPath staging(parent + QLatin1Char('/') + newName(".model-"));
    if (::mkdir(QFile::encodeName(staging.path()).constData(), 0700) != 0) throwErrno("mkdir");

    QProcess tar;
    tar.setProgram(m_configuration.tarPath);
    tar.setArguments({QStringLiteral("-xzf"), archive, QStringLiteral("-C"), staging.path()});
    tar.setStandardOutputFile(QProcess::nullDevice());
    tar.setStandardErrorFile(QProcess::nullDevice());
    abort.process = &tar;
    tar.start();
    if (!tar.waitForStarted()) throw DownloadError(DownloadError::Kind::extractionFailed);
    if (tar.state() != QProcess::NotRunning) co_await qCoro(&tar, &QProcess::finished);
    abort.process = nullptr;
    token.throwIfCancelled();
    if (tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        throw DownloadError(DownloadError::Kind::extractionFailed);

    const QString unpacked = staging.path() + QLatin1Char('/') + request.archiveFolder;
    if (!request.validate || !request.validate(unpacked)) throw DownloadError(DownloadError::Kind::invalidArtifacts);

    // Swapped, the previous model lands in the staging folder and goes with it.
    const QByteArray from = QFile::encodeName(unpacked);
    const QByteArray to = QFile::encodeName(request.destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
        if (errno != ENOENT) throwErrno("renameat2");
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0)
            throwErrno("renameat2");
    }
}

} // namespace glimmerdeck::models
