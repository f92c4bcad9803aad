#include "sources/DesktopScreenshotScanner.h"
#include "logging/LogPrivacyRedactor.h"

#include "core/FileDescriptor.h"
#include "core/FileNameCodec.h"
#include "core/ParallelChunks.h"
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
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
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

// One item a walk meets: the open folder it is in, that folder's path and its own name as the kernel
// gives it. Its path is made only when asked for: a walk asks for few of them.
struct WalkEntry {
    int folder;
    const QString& folderPath;
    const char* name;
    FileKind kind;

    QString path() const { return folderPath + QLatin1Char('/') + decodeFileName(name); }
};

class TreeWalk {
public:
    // `visit(entry)` is called for every visible item that is not a folder, in directory order,
    // descending into each visible folder where it is met. Returns false to record an error.
    // `leave(folder, outcome)` is called as each folder's listing ends, while it is still open.
    template <typename Visit, typename Leave>
    static WalkOutcome run(const QString& root, const CancellationToken& token, Visit&& visit, Leave&& leave) {
        WalkOutcome outcome;
        const int fd = ::open(encodeFileName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return outcome;
        outcome.opened = true;
        folder(fd, root, token, visit, leave, outcome);
        return outcome;
    }
    template <typename Visit> static WalkOutcome run(const QString& root, const CancellationToken& token, Visit&& visit) {
        return run(root, token, visit, [](int, WalkOutcome&) {});
    }

private:
    template <typename Visit, typename Leave>
    static void folder(int fd, const QString& path, const CancellationToken& token, Visit& visit, Leave& leave,
                       WalkOutcome& outcome) {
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
                leave(::dirfd(dir), outcome);
                return;
            }
            if (entry->d_name[0] == '.') continue; // hidden, and the folder itself and its parent
            if (token.isCancelled()) {
                outcome.cancelled = true;
                leave(::dirfd(dir), outcome);
                return;
            }
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    outcome.failed = true;
                    continue;
                }
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
            }
            const FileKind kind = type == DT_DIR   ? FileKind::directory
                                  : type == DT_REG ? FileKind::regular
                                  : type == DT_LNK ? FileKind::symlink
                                                   : FileKind::other;
            const WalkEntry item{::dirfd(dir), path, entry->d_name, kind};
            if (kind == FileKind::directory) {
                // The path first: nothing may throw between the open and the listing that owns it.
                const QString childPath = item.path();
                const int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) {
                    outcome.failed = true;
                    continue;
                }
                folder(child, childPath, token, visit, leave, outcome);
                if (outcome.cancelled) {
                    leave(::dirfd(dir), outcome);
                    return;
                }
                continue;
            }
            if (!visit(item)) outcome.failed = true;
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
    const FileDescriptor file(::open(encodeFileName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return {};
    QByteArray head(16 * 1024, Qt::Uninitialized);
    struct stat st {};
    ssize_t length = -1;
    if (::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode)) length = ::read(file.get(), head.data(), size_t(head.size()));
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
    // The same for a walk's item. A plain ASCII name with the extension met last is told from its
    // bytes alone, with no path made; any other name goes the way above.
    bool accepts(const WalkEntry& entry) {
        if (entry.kind != FileKind::regular) return false;
        const std::string_view name(entry.name);
        const auto dot = name.rfind('.');
        const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x80; });
        if (!ascii || dot == std::string_view::npos || dot == 0 || dot == name.size() - 1) return accepts(entry.path(), entry.kind);
        const std::string_view extension = name.substr(dot + 1);
        if (!m_lastExtension.empty() && extension == m_lastExtension) return m_lastVerdict;
        m_lastVerdict = accepts(entry.path(), entry.kind);
        m_lastExtension = extension;
        return m_lastVerdict;
    }

private:
    static bool isDecodable(const QMimeType& type) {
        return type.isValid() && platform::ImageSource::decodableMimeTypes().contains(type.name());
    }
    QHash<QString, bool> m_byExtension;
    std::string m_lastExtension;
    bool m_lastVerdict = false;
};

// The walk over the tree's image files: `found(entry, attributes)` for each regular one, a file whose
// attributes cannot be read recorded as an error.
template <typename Found> WalkOutcome walkImageFiles(const QString& root, const CancellationToken& token, Found&& found) {
    ImageTypeTest imageTest;
    return TreeWalk::run(root, token, [&](const WalkEntry& entry) {
        if (!imageTest.accepts(entry)) return true;
        const auto attributes = platform::readFileAttributesAt(entry.folder, entry.name, platform::LinkHandling::noFollow);
        if (!attributes) return false;
        if (attributes->kind == FileKind::regular) found(entry, *attributes);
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
    const WalkOutcome walk = walkImageFiles(root, token, [&](const WalkEntry& entry, const platform::FileAttributes& attributes) {
        library::CustomAsset file(entry.path(), attributes);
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
    const auto comesBefore = [](const Found& a, const Found& b) {
        return a.createdMs != b.createdMs ? a.createdMs > b.createdMs : a.path < b.path;
    };
    // Newest first, at most `limit`; only a file that may join them gets its path.
    const auto offer = [limit, &comesBefore](std::vector<Found>& newest, qint64 createdMs, const auto& path,
                                             const platform::FileAttributes& attributes) {
        if (newest.size() == std::size_t(limit) && createdMs < newest.back().createdMs) return;
        Found found{createdMs, path(), attributes};
        if (newest.size() == std::size_t(limit) && !comesBefore(found, newest.back())) return;
        newest.insert(std::upper_bound(newest.begin(), newest.end(), found, comesBefore), std::move(found));
        if (newest.size() > std::size_t(limit)) newest.pop_back();
    };
    // The image files of each open folder, named as the kernel names them; their attributes are read
    // once the folder's listing ends, in chunks on the pool's free threads beside this one: reading
    // them is nearly all of the walk.
    struct Listed {
        QString folderPath;
        std::vector<char> names; // each ends with a zero byte
        std::vector<std::size_t> starts;
    };
    QHash<int, Listed> listed;
    std::vector<Found> newest;
    newest.reserve(std::size_t(limit) + 1);
    ImageTypeTest imageTest;
    const QString root = library::canonicalFilePath(folder.toLocalFile());
    const auto visit = [&](const WalkEntry& entry) {
        if (!imageTest.accepts(entry)) return true;
        Listed& files = listed[entry.folder];
        if (files.starts.empty()) files.folderPath = entry.folderPath;
        files.starts.push_back(files.names.size());
        files.names.insert(files.names.end(), entry.name, entry.name + std::strlen(entry.name) + 1);
        return true;
    };
    const auto leave = [&](int folderFd, WalkOutcome& outcome) {
        const auto it = listed.find(folderFd);
        if (it == listed.end()) return;
        const Listed files = std::move(*it);
        listed.erase(it);
        if (outcome.cancelled) return;
        const bool kept = !keep || keep(files.folderPath);
        constexpr std::size_t chunkSize = 4096;
        const std::size_t chunks = (files.starts.size() + chunkSize - 1) / chunkSize;
        struct ChunkResult {
            int count = 0;
            bool failed = false;
            std::vector<Found> newest;
        };
        std::vector<ChunkResult> results(chunks);
        const auto helpers = std::size_t(std::max(0, Executor::sharedPool()->maxThreadCount() - 1));
        runParallelChunks(
            chunks, helpers,
            [&](std::size_t chunk) {
                ChunkResult& into = results[chunk];
                // Each chunk reads through its own opening of the folder: threads that share one
                // descriptor contend on its reference count at every read.
                const FileDescriptor own(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                const int at = own.get() >= 0 ? own.get() : folderFd;
                const std::size_t end = std::min(files.starts.size(), (chunk + 1) * chunkSize);
                for (std::size_t i = chunk * chunkSize; i < end && !token.isCancelled(); ++i) {
                    const char* name = files.names.data() + files.starts[i];
                    const auto attributes = platform::readFileAttributesAt(at, name, platform::LinkHandling::noFollow);
                    if (!attributes) {
                        into.failed = true;
                        continue;
                    }
                    if (attributes->kind != FileKind::regular) continue;
                    ++into.count;
                    if (!kept) continue;
                    offer(into.newest, attributes->originMSecs(), [&] {
                        return files.folderPath + QLatin1Char('/') + decodeFileName(name);
                    }, *attributes);
                }
            },
            [&](std::size_t chunk) {
                ChunkResult& from = results[chunk];
                result.count += from.count;
                if (from.failed) outcome.failed = true;
                for (Found& found : from.newest) {
                    offer(newest, found.createdMs, [&found] { return std::move(found.path); }, found.attributes);
                }
            });
        if (token.isCancelled()) outcome.cancelled = true;
    };
    const WalkOutcome walk = TreeWalk::run(root, token, visit, leave);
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
    const WalkOutcome walk = TreeWalk::run(root, token, [&](const WalkEntry& entry) {
        if (imageTest.accepts(entry)) ++result.count;
        return true;
    });
    result.isComplete = walk.opened && !walk.failed && !walk.cancelled && !token.isCancelled();
    return result;
}

} // namespace glimmerdeck::sources
