#include "sources/DesktopScreenshotScanner.h"
#include "logging/LogPrivacyRedactor.h"

#include "core/FileNameCodec.h"
#include "library/CanonicalFileURL.h"
#include "logging/AppLogger.h"
#include "platform/imagesource/ImageSource.h"
#include "sources/FolderKey.h"
#include "sources/LogDate.h"

#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerdeck::sources {

namespace {

using platform::FileKind;

// How a walk ended: whether the root could be opened, an item or folder could not be read, or the
// token stopped it.
struct WalkOutcome {
    bool opened = false;
    bool failed = false;
    bool cancelled = false;
};

class TreeWalk {
public:
    // `visit(path, kind)` is called for every visible item that is not a folder, in directory order,
    // descending into each visible folder where it is met. Returns false to record an error.
    template <typename Visit> static WalkOutcome run(const QString& root, const CancellationToken& token, Visit&& visit) {
        WalkOutcome outcome;
        const int fd = ::open(encodeFileName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return outcome;
        outcome.opened = true;
        folder(fd, root, token, visit, outcome);
        return outcome;
    }

private:
    template <typename Visit>
    static void folder(int fd, const QString& path, const CancellationToken& token, Visit& visit, WalkOutcome& outcome) {
        DIR* const dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            outcome.failed = true;
            return;
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
        while (true) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry) {
                if (errno != 0) outcome.failed = true;
                return;
            }
            if (entry->d_name[0] == '.') continue; // hidden, and the folder itself and its parent
            if (token.isCancelled()) {
                outcome.cancelled = true;
                return;
            }
            const QString itemPath = path + QLatin1Char('/') + decodeFileName(entry->d_name);
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    outcome.failed = true;
                    continue;
                }
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                const int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) {
                    outcome.failed = true;
                    continue;
                }
                folder(child, itemPath, token, visit, outcome);
                if (outcome.cancelled) return;
                continue;
            }
            const FileKind kind = type == DT_REG ? FileKind::regular : type == DT_LNK ? FileKind::symlink : FileKind::other;
            if (!visit(itemPath, kind)) outcome.failed = true;
        }
    }
};

const QMimeDatabase& mimeDatabase() {
    static const QMimeDatabase database;
    return database;
}

// The type of a file without an extension, from its first bytes; never waits on a FIFO put in
// the file's place meanwhile.
QMimeType sniffedType(const QString& path) {
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    QByteArray head(16 * 1024, Qt::Uninitialized);
    struct stat st {};
    ssize_t length = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) length = ::read(fd, head.data(), size_t(head.size()));
    ::close(fd);
    if (length <= 0) return {};
    head.truncate(length);
    return mimeDatabase().mimeTypeForData(head);
}

// The image test. A file's type comes from its extension, as the type database names it; only a
// file without one is sniffed. Every decodable type is an image type, so membership in the decoder's
// set is also the image test. Remembers the verdict per extension: a walk meets few extensions, and
// the database matches a name against all its patterns.
class ImageTypeTest {
public:
    bool accepts(const QString& path, FileKind kind) {
        if (kind != FileKind::regular) return false;
        const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
        const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
        if (dot <= nameStart || dot == path.size() - 1) return isDecodable(sniffedType(path));
        const QString extension = path.mid(dot + 1);
        if (const auto known = m_byExtension.constFind(extension); known != m_byExtension.cend()) return *known;
        const bool verdict =
            isDecodable(mimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension));
        m_byExtension.insert(extension, verdict);
        return verdict;
    }

private:
    static bool isDecodable(const QMimeType& type) {
        return type.isValid() && platform::ImageSource::decodableMimeTypes().contains(type.name());
    }
    QHash<QString, bool> m_byExtension;
};

// The walk over the tree's image files: `found(path, attributes)` for each regular one, a file whose
// attributes cannot be read recorded as an error.
template <typename Found> WalkOutcome walkImageFiles(const QString& root, const CancellationToken& token, Found&& found) {
    ImageTypeTest imageTest;
    return TreeWalk::run(root, token, [&](const QString& path, FileKind kind) {
        if (!imageTest.accepts(path, kind)) return true;
        const auto attributes = platform::readFileAttributes(path, platform::LinkHandling::noFollow);
        if (!attributes) return false;
        if (attributes->kind == FileKind::regular) found(path, *attributes);
        return true;
    });
}

QString withoutTrailingSlash(QString path) {
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

// The process's listings per canonical folder path, and the observer of each listing.
struct ListingRecord {
    QMutex mutex;
    QHash<QString, int> counts;
    std::function<void(const QUrl&)> observer;
};

ListingRecord& listingRecord() {
    static ListingRecord record;
    return record;
}

void noteListing(const QString& root, const QUrl& folder) {
    std::function<void(const QUrl&)> observer;
    {
        ListingRecord& record = listingRecord();
        const QMutexLocker lock(&record.mutex);
        ++record.counts[withoutTrailingSlash(root)];
        observer = record.observer;
    }
    if (observer) observer(folder);
}

} // namespace

bool DesktopScreenshotScanner::isSupportedImageFile(const QString& path, FileKind kind) {
    return ImageTypeTest().accepts(path, kind);
}

bool DesktopScreenshotScanner::isURLWithinFolder(const QUrl& url, const QUrl& folder) {
    return isPathWithinFolder(library::canonicalFileURL(url).toLocalFile(), library::canonicalFileURL(folder).toLocalFile());
}

bool DesktopScreenshotScanner::isPathWithinFolder(const QString& canonicalPath, const QString& canonicalFolderPath) {
    const QString path = withoutTrailingSlash(canonicalPath);
    const QString folder = withoutTrailingSlash(canonicalFolderPath);
    if (path == folder) return true;
    // The root "/" is the one folder path that keeps its slash.
    return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

DesktopScreenshotScanner::ScanResult DesktopScreenshotScanner::scanFolder(const QUrl& folder, std::optional<QDateTime> cutoff,
                                                                          const CancellationToken& token) const {
    const auto category = LoggingConfig::Category::library;
    const QString folderToken = LogPrivacyRedactor::folderToken(folder);
    AppLogger::debug(QStringLiteral("Scanning folder for screenshots: %1, cutoffDate: %2")
                         .arg(folderToken, cutoff ? logDate(*cutoff) : QStringLiteral("none")),
                     category);
    ScanResult result;
    if (token.isCancelled()) return result;

    const QString root = library::canonicalFilePath(folder.toLocalFile());
    noteListing(root, folder);
    const WalkOutcome walk = walkImageFiles(root, token, [&](const QString& path, const platform::FileAttributes& attributes) {
        library::CustomAsset file(path, attributes);
        if (cutoff && file.creationDate && *file.creationDate < *cutoff) return;
        result.sources.append(std::move(file));
    });
    AppLogger::debug(QStringLiteral("listed %1: %2 files").arg(folderToken).arg(result.sources.size()), category);
    if (!walk.opened) {
        AppLogger::log(LoggingConfig::LogLevel::error,
                       QStringLiteral("Failed to create enumerator for folder: ") + folderToken, category, false);
        return result;
    }
    if (walk.cancelled) return result;
    AppLogger::debug(
        QStringLiteral("Folder scan complete: %1 screenshots in %2").arg(result.sources.size()).arg(folderToken), category);
    result.isComplete = !cutoff && !walk.failed && !token.isCancelled();
    return result;
}

int DesktopScreenshotScanner::listingCount(const QUrl& folder) {
    ListingRecord& record = listingRecord();
    const QMutexLocker lock(&record.mutex);
    return record.counts.value(withoutTrailingSlash(library::canonicalFilePath(folder.toLocalFile())));
}

void DesktopScreenshotScanner::recordListing(const QUrl& folder) {
    noteListing(library::canonicalFilePath(folder.toLocalFile()), folder);
}

void DesktopScreenshotScanner::setListingObserver(std::function<void(const QUrl& folder)> observer) {
    ListingRecord& record = listingRecord();
    const QMutexLocker lock(&record.mutex);
    record.observer = std::move(observer);
}

DesktopScreenshotScanner::NewestResult DesktopScreenshotScanner::scanNewest(const QUrl& folder, int limit,
                                                                            const std::function<bool(const QString&)>& keep,
                                                                            const CancellationToken& token) const {
    NewestResult result;
    if (token.isCancelled() || limit < 1) return result;
    struct Found {
        qint64 createdMs;
        QString path;
        platform::FileAttributes attributes;
    };
    // Newest first; only these few become assets.
    std::vector<Found> newest;
    newest.reserve(std::size_t(limit) + 1);
    const auto comesBefore = [](const Found& a, const Found& b) {
        return a.createdMs != b.createdMs ? a.createdMs > b.createdMs : a.path < b.path;
    };
    const QString root = library::canonicalFilePath(folder.toLocalFile());
    const WalkOutcome walk = walkImageFiles(root, token, [&](const QString& path, const platform::FileAttributes& attributes) {
        ++result.count;
        if (keep && !keep(path)) return;
        Found found{attributes.originTime().toMSecsSinceEpoch(), path, attributes};
        if (newest.size() == std::size_t(limit) && !comesBefore(found, newest.back())) return;
        newest.insert(std::upper_bound(newest.begin(), newest.end(), found, comesBefore), std::move(found));
        if (newest.size() > std::size_t(limit)) newest.pop_back();
    });
    if (!walk.opened || walk.cancelled) return NewestResult();
    for (const Found& found : newest) result.sources.append(library::CustomAsset(found.path, found.attributes));
    result.isComplete = !walk.failed && !token.isCancelled();
    return result;
}

DesktopScreenshotScanner::CountResult DesktopScreenshotScanner::countScreenshotFiles(const QUrl& folder,
                                                                                     const CancellationToken& token) const {
    CountResult result;
    if (token.isCancelled()) return result;
    const QString root = library::canonicalFilePath(folder.toLocalFile());
    ImageTypeTest imageTest;
    const WalkOutcome walk = TreeWalk::run(root, token, [&](const QString& path, FileKind kind) {
        if (imageTest.accepts(path, kind)) ++result.count;
        return true;
    });
    result.isComplete = walk.opened && !walk.failed && !walk.cancelled && !token.isCancelled();
    return result;
}

} // namespace glimmerdeck::sources
