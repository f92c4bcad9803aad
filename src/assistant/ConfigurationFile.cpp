/*
 * Reads and replaces client configuration files, and keeps a bookmark to the file in use under a
 * settings key. A failed read, folder creation or write leaves as ConfigurationFileError, which
 * pairs the step with an errno. The tolerant way in is readBookmarkedOrDefault(): it calls
 * resolveBookmark(), then read() on that file, then read() on the default, and turns these
 * failures into a move to the next source. Nothing is cached, so each call goes back to the
 * settings and the disk.
 */
#include "assistant/ConfigurationFile.h"

#include "assistant/ConfigurationFileBookmark.h"
#include "core/Settings.h"
#include "logging/AppLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace glimmerdeck::assistant {

namespace {

void configurationFileDebug(const QString& message) {
    if (!message.isEmpty()) AppLogger::debug(message, AppLogger::Category::mcp);
}

const char* configurationFileOperationText(ConfigurationFileError::Operation operation) {
    switch (operation) {
    case ConfigurationFileError::Operation::read: return "Reading the configuration failed";
    case ConfigurationFileError::Operation::createFolder: return "Creating the configuration folder failed";
    case ConfigurationFileError::Operation::write: return "Writing the configuration failed";
    }
    return "";
}

// QSaveFile keeps no errno of its own: the last system call's is used when there is one, else the
// errors it tells apart are mapped and the rest read as an I/O error.
int configurationFileErrnoOf(QFileDevice::FileError error) {
    // Relies on write() zeroing errno just before its file steps; a value left by earlier work
    // would otherwise be reported as the cause. With errno still 0, a permission error gives
    // EACCES and any other gives EIO.
    if (errno != 0) return errno;
    return error == QFileDevice::PermissionsError ? EACCES : EIO;
}

} // namespace

ConfigurationFileError::ConfigurationFileError(Operation operation, int errorNumber, const QString& path)
    : std::system_error(errorNumber, std::generic_category(), configurationFileOperationText(operation)),
      m_operation(operation), m_path(path) {}

// The operation is tested as well as the code, so a write refused with EACCES answers false here.
bool ConfigurationFileError::isReadPermissionDenied() const noexcept {
    return m_operation == Operation::read && (code().value() == EACCES || code().value() == EPERM);
}

namespace ConfigurationFile {

QByteArray read(const QString& path) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) throw ConfigurationFileError(ConfigurationFileError::Operation::read, errno, path);
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        // A read may return less than the buffer holds, so only a count of 0 ends the loop. A
        // 40000-byte file typically arrives as 16384, 16384 and 7232 bytes, then 0.
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            // Copied before close(), which may overwrite errno.
            const int failure = errno;
            ::close(descriptor);
            throw ConfigurationFileError(ConfigurationFileError::Operation::read, failure, path);
        }
        bytes.append(buffer, count);
    }
    ::close(descriptor);
    return bytes;
}

void write(const QByteArray& bytes, const QString& path, const LogLines& log) {
    configurationFileDebug(log.creatingFolder);
    // mkpath() returns only true or false, so a nonzero errno afterwards is taken as the cause.
    errno = 0;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        throw ConfigurationFileError(ConfigurationFileError::Operation::createFolder, errno != 0 ? errno : EIO, path);
    }
    configurationFileDebug(log.writing);
    QSaveFile file(path);
    errno = 0;
    // The order matters: commit() is reached only after a complete write. If an earlier step
    // fails, the QSaveFile is destroyed uncommitted and the existing file at the path keeps its
    // contents.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw ConfigurationFileError(ConfigurationFileError::Operation::write, configurationFileErrnoOf(file.error()),
                                     path);
    }
}

void saveBookmark(Settings& settings, const QString& key, const QString& path, const LogLines& log) {
    configurationFileDebug(log.creatingBookmark);
    settings.setData(key, ConfigurationFileBookmark::create(path));
    configurationFileDebug(log.bookmarkSaved);
}

std::optional<QString> resolveBookmark(const Settings& settings, const QString& key, const LogLines& log) {
    configurationFileDebug(log.resolvingBookmark);
    const std::optional<QByteArray> data = settings.dataValue(key);
    if (!data) {
        configurationFileDebug(log.noBookmark);
        return std::nullopt;
    }
    const ConfigurationFileBookmark::Resolved resolved = ConfigurationFileBookmark::resolve(*data);
    // Staleness is only logged; the path is still returned, and the caller finds out whether a
    // file is there.
    if (resolved.isStale) configurationFileDebug(log.staleBookmark);
    configurationFileDebug(log.bookmarkResolved);
    return resolved.path;
}

std::optional<QByteArray> readBookmarkedOrDefault(const Settings& settings, const QString& key,
                                                  const QString& defaultPath, const LogLines& log) {
    std::optional<QString> bookmarked;
    try {
        bookmarked = resolveBookmark(settings, key, log);
    } catch (const std::exception&) {
        // An unreadable bookmark leaves the default file.
    }
    // A bookmarked file that is missing skips to the default without a log line, while one that
    // exists but cannot be read logs first and then falls through as well.
    if (bookmarked && QFileInfo::exists(*bookmarked)) {
        try {
            return read(*bookmarked);
        } catch (const ConfigurationFileError&) {
            configurationFileDebug(log.bookmarkedReadFailed);
        }
    }
    if (QFileInfo::exists(defaultPath)) {
        try {
            return read(defaultPath);
        } catch (const ConfigurationFileError&) {
            configurationFileDebug(log.defaultReadFailed);
        }
    }
    return std::nullopt;
}

} // namespace ConfigurationFile

} // namespace glimmerdeck::assistant
