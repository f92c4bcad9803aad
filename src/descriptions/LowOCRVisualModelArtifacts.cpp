/*
 * Finds, verifies and, where needed, downloads the two files of the visual model, then hands out
 * their paths. A marker file in the model folder records sizes, digests and modification dates, so
 * files that passed once are accepted by a cheap comparison instead of a new hash.
 * resolveArtifacts shares one run among its callers through m_resolution, while
 * artifactsAreInstalled only checks and does not download. Both start on the main thread, and
 * hashing moves to the pool. The expected sizes and digests are fixed in the constructor, and the
 * later checks compare against them.
 */
#include "descriptions/LowOCRVisualModelArtifacts.h"

#include "core/Assert.h"
#include "core/AsyncKit.h"
#include "core/FileDescriptor.h"
#include "core/Settings.h"
#include "descriptions/ValidationMarker.h"
#include "logging/AppLogger.h"
#include "logging/FileUtils.h"
#include "models/ModelArtifactDownloader.h"
#include "models/ModelHub.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace glimmerdeck::descriptions {

namespace {

using Category = LoggingConfig::Category;
using DownloadError = models::ModelArtifactDownloader::DownloadError;

constexpr std::int64_t kReferenceDateSecondsSince1970 = 978307200;
// Far above a real marker; a larger file is not one.
constexpr qint64 kMarkerReadLimit = 64 * 1024;

struct FileFacts {
    std::int64_t size = 0;
    double modificationDate = 0; // seconds since 2001-01-01 00:00:00 UTC
};

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Follows a symbolic link, as opening the file does. Throws std::system_error.
FileFacts fileFacts(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) throwErrno("stat");
    // The epoch shift happens in whole seconds before the conversion to double, then the
    // nanoseconds are added as a fraction: tv_sec 978307260 with tv_nsec 500000000 gives 60.5.
    return {static_cast<std::int64_t>(info.st_size),
            static_cast<double>(info.st_mtim.tv_sec - kReferenceDateSecondsSince1970) +
                static_cast<double>(info.st_mtim.tv_nsec) / 1e9};
}

// Nothing when no file is there; throws std::system_error when one cannot be looked at.
std::optional<FileFacts> existingFileFacts(const QString& path) {
    try {
        return fileFacts(path);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        throw;
    }
}

// Only the modification date is taken from disk; size and digest are the expected values. The size
// is checked once more here but the content is not, so a caller must have verified the digest
// first. A file that is gone throws std::system_error.
ValidationMarkerEntry makeValidationMarkerEntry(const LowOCRVisualModelArtifacts::Artifact& artifact,
                                                const QString& folder) {
    const FileFacts facts = fileFacts(folder + QLatin1Char('/') + artifact.fileName);
    if (facts.size != artifact.expectedSize)
        throw LowOCRVisualModelArtifacts::ArtifactError(LowOCRVisualModelArtifacts::ArtifactError::Kind::sizeMismatch);
    return {artifact.fileName, artifact.expectedSize, artifact.expectedSHA256, facts.modificationDate};
}

// Reads until `buffer` is full or the file ends; the byte count read.
std::size_t readChunk(int fd, std::vector<char>& buffer) {
    std::size_t filled = 0;
    // One read may return fewer bytes than asked for, so the loop goes on until the buffer is
    // full. With a 4-byte buffer, a 6-byte file gives 4, then 2, then 0, and the caller takes 0 as
    // the end.
    while (filled < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        // A signal arrived before any byte was read; this is no failure, so the same read is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwErrno("read");
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

// The result is ordered model first, projector second, whatever the order of the list. The first
// entry with a matching name counts, and an artifact the list does not name keeps size 0, which
// the constructor takes as unknown.
std::array<LowOCRVisualModelArtifacts::Artifact, 2>
expectedArtifacts(const std::vector<models::ModelManifest::File>& files) {
    std::array<LowOCRVisualModelArtifacts::Artifact, 2> artifacts{
        {{LowOCRVisualModelArtifacts::modelFileName, 0, {}}, {LowOCRVisualModelArtifacts::projectorFileName, 0, {}}}};
    for (auto& artifact : artifacts) {
        for (const auto& file : files) {
            if (file.name != artifact.fileName) continue;
            artifact.expectedSize = file.size;
            artifact.expectedSHA256 = file.sha256;
            break;
        }
    }
    return artifacts;
}

} // namespace

LowOCRVisualModelArtifacts::ArtifactError::ArtifactError(Kind kind)
    : GlimmerdeckError(
          QStringLiteral("The visual description model files could not be prepared (%1).").arg(caseName(kind))),
      m_kind(kind) {}

QString LowOCRVisualModelArtifacts::ArtifactError::caseName(Kind kind) {
    switch (kind) {
    case Kind::invalidResponse: return QStringLiteral("invalidResponse");
    case Kind::sizeMismatch: return QStringLiteral("sizeMismatch");
    case Kind::checksumMismatch: return QStringLiteral("checksumMismatch");
    }
    return {};
}

// A configured setting wins outright: if its text fails the checks below, the result is empty and
// the model hub origin is not tried instead. Without the setting, the base is built from that
// origin and the manifest entry, and passes through the same checks.
std::optional<QUrl> LowOCRVisualModelArtifacts::configuredHubBase(const Settings& settings,
                                                                  const models::ModelManifest& manifest) {
    QString text;
    if (const auto configured = settings.stringValue(hubBaseSettingKey)) {
        text = *configured;
    } else {
        const auto origin = models::ModelHub::configuredOrigin(settings);
        const auto entry = manifest.entry(models::ModelManifest::visualDescriptionKey);
        if (!origin || !entry || !entry->isDownloadable()) return std::nullopt;
        QUrl base = models::ModelHub(*origin).fileUrl(*entry, QString());
        text = base.toString();
    }
    const QUrl base(text, QUrl::StrictMode);
    // downloadArtifact extends only the path of this address, so a query or fragment would be
    // carried into each file's URL.
    if (!base.isValid() || base.isRelative() || base.host().isEmpty() || base.hasQuery() || base.hasFragment())
        return std::nullopt;
    // The count is tested before indexing back from the end. "/x" splits into just two parts and
    // is refused before an index could fall below zero. The empty last part proves the trailing
    // slash to which file names are appended.
    const auto parts = base.path().split(QLatin1Char('/'));
    // ".../resolve/<commit>/" splits into ..., "resolve", "<commit>", "".
    if (parts.size() < 3 || !parts.last().isEmpty() || parts[parts.size() - 3] != QLatin1String("resolve") ||
        !models::ModelManifest::isLowerHex(parts[parts.size() - 2], 40))
        return std::nullopt;
    return base;
}

LowOCRVisualModelArtifacts::LowOCRVisualModelArtifacts(Dependencies dependencies) : m_deps(std::move(dependencies)) {
    // Files the user installed and recorded win over this build's.
    const auto local = models::ModelManifest::local(m_deps.fileUtils->paths().dataDir());
    // One list is used whole and the two are not merged: if the local list names only one of the
    // files, the other stays at size 0 even when the build's manifest knows it.
    const auto files = local.verifiableFiles(models::ModelManifest::visualDescriptionKey)
                           .value_or(m_deps.manifest.verifiableFiles(models::ModelManifest::visualDescriptionKey)
                                         .value_or(std::vector<models::ModelManifest::File>{}));
    m_artifacts = expectedArtifacts(files);
    // A single size of 0 makes the whole set unknown. performResolution then fails before touching
    // the folder, and artifactsAreInstalled answers false.
    m_expectedKnown = std::all_of(m_artifacts.begin(), m_artifacts.end(),
                                  [](const Artifact& artifact) { return artifact.expectedSize > 0; });
    // Joins name, size and digest of both files, as in "a:3:ff,b:5:0c", so the signature changes
    // as soon as one expected size or digest does.
    QStringList pieces;
    for (const auto& artifact : m_artifacts)
        pieces << artifact.fileName + QLatin1Char(':') + QString::number(artifact.expectedSize) + QLatin1Char(':') +
                      artifact.expectedSHA256;
    m_signature = pieces.join(QLatin1Char(','));
}

LowOCRVisualModelArtifacts::~LowOCRVisualModelArtifacts() = default;

// Only composes the path; unlike ensureModelsFolder it creates nothing on disk.
QString LowOCRVisualModelArtifacts::modelFolder() const {
    return m_deps.fileUtils->paths().dataDir() + QStringLiteral("/Models/") + modelID;
}

QString LowOCRVisualModelArtifacts::ensureModelsFolder() const {
    const QString models = m_deps.fileUtils->applicationSupportDirectory() + QStringLiteral("/Models");
    try {
        m_deps.fileUtils->ensureDirectoryExcludedFromBackup(models);
    } catch (const FileUtilsError&) {
        // Shows when the model folder inside it is created or used.
    }
    return models;
}

LowOCRVisualModelArtifacts::Locations LowOCRVisualModelArtifacts::locationsIn(const QString& folder) const {
    return {folder + QLatin1Char('/') + modelFileName, folder + QLatin1Char('/') + projectorFileName};
}

// Does not return: it logs how to install the files and then throws. Callers rely on that, as
// downloadArtifact dereferences the hub address right after this check.
void LowOCRVisualModelArtifacts::failWithoutDownload(const QString& reason) const {
    AppLogger::warning(QStringLiteral("LowOCRVisualModelArtifacts: %1 is not installed and this build has no "
                                      "download for it (%2). Install its files with \"tools/convert-models "
                                      "visual-description <model file> <projector file> --install\".")
                           .arg(modelID, reason),
                       Category::searchIndexing);
    throw DownloadError(DownloadError::Kind::archiveUnavailable);
}

// The first caller does the work, and calls made meanwhile wait for the same outcome. The progress
// callback of a joining call is dropped, so only the first caller sees progress.
QCoro::Task<LowOCRVisualModelArtifacts::Locations> LowOCRVisualModelArtifacts::resolveArtifacts(Progress progress) {
    GLIMMERDECK_ASSERT(Executor::mainThread().isCurrent());
    // Keeps this object alive while the coroutine is suspended, even if the caller lets go of it.
    const auto self = shared_from_this();
    if (const auto running = m_resolution) {
        auto joined = running->outcome.result();
        co_return co_await std::move(joined);
    }
    const auto resolution = std::make_shared<Resolution>();
    // Stored before the first suspension, so that a call arriving during the run finds it and does
    // not start a second one on the same files.
    m_resolution = resolution;
    try {
        auto performing = performResolution(std::move(progress), resolution->cancellation.token());
        resolution->outcome.setValue(co_await std::move(performing));
    } catch (...) {
        // A failure must settle the outcome too; otherwise joined callers and cancelResolution
        // would wait forever.
        resolution->outcome.setError(std::current_exception());
    }
    // Cleared on success and failure alike, so the next call checks the files afresh and a failed
    // run can be repeated. The local pointer still holds the outcome for the lines below.
    m_resolution.reset();
    auto finished = resolution->outcome.result();
    co_return co_await std::move(finished);
}

// Returns only once the running resolution has ended, not merely been asked to stop, so afterwards
// that run no longer touches the folder. With nothing running it returns at once.
QCoro::Task<> LowOCRVisualModelArtifacts::cancelResolution() {
    GLIMMERDECK_ASSERT(Executor::mainThread().isCurrent());
    const auto self = shared_from_this();
    const auto running = m_resolution;
    if (!running) co_return;
    running->cancellation.cancel();
    try {
        auto ended = running->outcome.result();
        co_await std::move(ended);
    } catch (...) {
        // Its outcome belongs to the callers of resolveArtifacts.
    }
}

// Tries the cheapest proof first: a valid marker ends the run without hashing. Otherwise each file
// is kept if its size and digest match, or else removed and downloaded, and a new marker is
// written at the end.
QCoro::Task<LowOCRVisualModelArtifacts::Locations>
LowOCRVisualModelArtifacts::performResolution(Progress progress, CancellationToken token) {
    const auto report = [&progress](double fraction) {
        if (progress) progress(fraction);
    };
    if (!m_expectedKnown) failWithoutDownload(QStringLiteral("no expected sizes and digests"));
    const QString folder = ensureModelsFolder() + QLatin1Char('/') + modelID;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()));
    if (validationMarkerIsValid(folder)) {
        report(1.0);
        co_return locationsIn(folder);
    }

    // Cannot be zero, since m_expectedKnown requires both sizes to be positive; the progress
    // fractions divide by it.
    const double total = static_cast<double>(m_artifacts[0].expectedSize + m_artifacts[1].expectedSize);
    std::int64_t done = 0;
    for (const Artifact& artifact : m_artifacts) {
        token.throwIfCancelled();
        const QString path = folder + QLatin1Char('/') + artifact.fileName;
        const auto facts = existingFileFacts(path);
        // The size test spares reading a large file in full when it cannot match anyway.
        if (facts && facts->size == artifact.expectedSize) {
            auto hashing = sha256Hex(path, token, m_deps.willReadChunk);
            if (co_await std::move(hashing) == artifact.expectedSHA256) {
                done += artifact.expectedSize;
                report(static_cast<double>(done) / total);
                continue;
            }
        }
        QFile::remove(path);
        // Maps one file's fraction onto the whole run, with `done` copied as it stands before this
        // file. For sizes 300 and 100, half of the second file gives (0.5 * 100 + 300) / 400 =
        // 0.875.
        const Progress fileProgress = [progress, done, total, size = artifact.expectedSize](double fraction) {
            if (progress) progress((fraction * static_cast<double>(size) + static_cast<double>(done)) / total);
        };
        auto downloading = downloadArtifact(artifact, folder, fileProgress, token);
        co_await std::move(downloading);
        done += artifact.expectedSize;
    }
    // Reached only after both files have matched or been downloaded, because the marker stands in
    // for their digests in later runs.
    writeValidationMarker(folder);
    co_return locationsIn(folder);
}

// Turns two download failures, a bad response and a wrong checksum, into ArtifactError; other
// errors pass through unchanged.
QCoro::Task<> LowOCRVisualModelArtifacts::downloadArtifact(const Artifact& artifact, const QString& folder,
                                                          Progress progress, CancellationToken token) {
    // Checked here and not at the start of a resolution, so files already in place resolve without
    // any hub address.
    if (!m_deps.hubBase) failWithoutDownload(QStringLiteral("no valid model hub address"));
    QUrl url = *m_deps.hubBase;
    // Plain concatenation, which needs a base path ending in a slash, as configuredHubBase
    // demands.
    url.setPath(url.path() + artifact.fileName);
    AppLogger::info(QStringLiteral("Downloading low-OCR visual model artifact: bytes=%1").arg(artifact.expectedSize),
                    Category::searchIndexing);
    const models::ModelFileDownloadRequest request{url, artifact.expectedSize, artifact.expectedSHA256,
                                                   folder + QLatin1Char('/') + artifact.fileName, {}};
    try {
        auto downloading = m_deps.downloader->downloadFile(request, std::move(progress), std::move(token));
        co_await std::move(downloading);
    } catch (const DownloadError& error) {
        using Kind = ArtifactError::Kind;
        if (error.kind() == DownloadError::Kind::invalidResponse) throw ArtifactError(Kind::invalidResponse);
        if (error.kind() == DownloadError::Kind::checksumMismatch) throw ArtifactError(Kind::checksumMismatch);
        throw;
    }
}

QCoro::Task<QString> LowOCRVisualModelArtifacts::sha256Hex(QString path, CancellationToken token,
                                                          std::function<void(const QString&)> willReadChunk) {
    // The lambda holds copies of its inputs because it runs on the pool. The willReadChunk hook is
    // therefore called there too, not on the main thread.
    auto hashing = runOn(Executor::pool(), [path, token, willReadChunk] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throwErrno("open");
        const FileDescriptor file(fd);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        std::vector<char> buffer(static_cast<std::size_t>(hashChunkBytes));
        for (;;) {
            // Checked before every chunk, so a cancellation waits for one chunk at most and not
            // for the whole file. The hook also runs ahead of the final read that finds the end.
            token.throwIfCancelled();
            if (willReadChunk) willReadChunk(path);
            const std::size_t read = readChunk(file.get(), buffer);
            if (read == 0) break;
            hash.addData(QByteArrayView(buffer.data(), static_cast<qsizetype>(read)));
        }
        // toHex gives lower-case digits and the comparisons are case-sensitive, so expected
        // digests have to be lower case.
        return QString::fromLatin1(hash.result().toHex());
    });
    co_return co_await std::move(hashing);
}

// Answers without downloading or removing anything. If the marker does not hold, both files are
// hashed and a fresh marker is written, so the next check is cheap.
QCoro::Task<bool> LowOCRVisualModelArtifacts::artifactsAreInstalled() {
    GLIMMERDECK_ASSERT(Executor::mainThread().isCurrent());
    const auto self = shared_from_this();
    if (!m_expectedKnown) co_return false;
    const QString folder = ensureModelsFolder() + QLatin1Char('/') + modelID;
    if (validationMarkerIsValid(folder)) co_return true;
    try {
        for (const Artifact& artifact : m_artifacts) {
            const QString path = folder + QLatin1Char('/') + artifact.fileName;
            const auto facts = existingFileFacts(path);
            if (!facts || facts->size != artifact.expectedSize) co_return false;
            // This token is not tied to m_resolution, so cancelResolution does not stop this
            // hashing.
            auto hashing = sha256Hex(path, {}, m_deps.willReadChunk);
            if (co_await std::move(hashing) != artifact.expectedSHA256) co_return false;
        }
        writeValidationMarker(folder);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// Accepts the files by size and modification date alone, without reading their content. An
// unreadable, oversized or foreign marker counts as invalid, which leads to hashing and not to an
// error.
bool LowOCRVisualModelArtifacts::validationMarkerIsValid(const QString& folder) const {
    QFile file(folder + QLatin1Char('/') + markerFileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMarkerReadLimit) return false;
    const auto marker = ValidationMarker::decode(file.read(kMarkerReadLimit));
    if (!marker || marker->modelID != modelID || marker->entries.size() != m_artifacts.size()) return false;
    for (const Artifact& artifact : m_artifacts) {
        // Entries are matched by name, so their order in the marker does not matter.
        const auto entry = std::find_if(marker->entries.begin(), marker->entries.end(),
                                        [&](const ValidationMarkerEntry& e) { return e.name == artifact.fileName; });
        if (entry == marker->entries.end() || entry->byteCount != artifact.expectedSize ||
            entry->sha256 != artifact.expectedSHA256)
            return false;
        try {
            const FileFacts facts = fileFacts(folder + QLatin1Char('/') + artifact.fileName);
            // The dates are compared exactly, so the marker's text has to carry the double without
            // loss. A file rewritten with the same size but a new date fails here and is hashed
            // again.
            if (facts.size != artifact.expectedSize || facts.modificationDate != entry->modificationDate) return false;
        } catch (const std::system_error&) {
            return false;
        }
    }
    return true;
}

void LowOCRVisualModelArtifacts::writeValidationMarker(const QString& folder) const {
    // Both entries are built before the marker is opened, so a missing file or a wrong size throws
    // while the old marker is still untouched.
    const ValidationMarker marker{modelID,
                                  {makeValidationMarkerEntry(m_artifacts[0], folder),
                                   makeValidationMarkerEntry(m_artifacts[1], folder)}};
    QSaveFile file(folder + QLatin1Char('/') + markerFileName);
    if (!file.open(QIODevice::WriteOnly)) throw models::ModelArtifactDownloader::FileError(file.error(), file.errorString());
    const QByteArray text = marker.encode();
    // QSaveFile writes to a temporary file and replaces the marker only on commit. After a short
    // write commit is skipped, and the previous marker stays as it was.
    if (file.write(text) != text.size() || !file.commit())
        throw models::ModelArtifactDownloader::FileError(file.error(), file.errorString());
}

} // namespace glimmerdeck::descriptions
