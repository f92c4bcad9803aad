#include "platform/photos/FreedesktopTrash.h"

#include "core/FileNameCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerdeck::platform {

namespace {

// Enough for any real trash; a name whose variants are all taken up to here is refused.
constexpr int maxNameAttempts = 10'000;
constexpr std::size_t copyChunkBytes = 256 * 1024;

std::error_code lastError() { return {errno, std::generic_category()}; }
std::error_code errorOf(std::errc code) { return std::make_error_code(code); }

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    // Closes now, so a failing close (a full disk on some file systems) is seen.
    std::error_code close() {
        const int result = ::close(std::exchange(fd, -1));
        return result == 0 ? std::error_code() : lastError();
    }
};

int openFile(const QByteArray& path, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::error_code writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        data += written;
        size -= std::size_t(written);
    }
    return {};
}

// The name tried at `attempt` (from 1) for a file called `name`: the name itself, then a number
// before its extension, "Shot.png" -> "Shot.2.png" (a hidden or extension-less name gets it last).
QString nameVariant(const QString& name, int attempt) {
    if (attempt == 1) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString number = QLatin1Char('.') + QString::number(attempt);
    return dot > 0 ? name.left(dot) + number + name.mid(dot) : name + number;
}

std::error_code makeFolder(const QString& path) {
    const QByteArray native = encodeFileName(path);
    if (::mkdir(native.constData(), 0700) == 0) return {};
    if (errno != EEXIST) return lastError();
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) return lastError();
    return S_ISDIR(st.st_mode) ? std::error_code() : errorOf(std::errc::not_a_directory);
}

// Writes the info file at `path`, which must not exist yet; EEXIST when it does.
std::error_code writeInfoFile(const QByteArray& path, const QByteArray& text) {
    Descriptor file{openFile(path, O_WRONLY | O_CREAT | O_EXCL, 0600)};
    if (file.fd < 0) return lastError();
    std::error_code error = writeAll(file.fd, text.constData(), std::size_t(text.size()));
    if (!error && ::fsync(file.fd) != 0) error = lastError();
    if (const std::error_code closing = file.close(); !error) error = closing;
    if (error) ::unlink(path.constData());
    return error;
}

// Copies the regular file `from` to the new file `to` with its mode and times, flushed; on failure
// nothing stays at `to`.
std::error_code copyFile(const QByteArray& from, const QByteArray& to) {
    const Descriptor source{openFile(from, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK)};
    if (source.fd < 0) return lastError();
    struct stat st {};
    if (::fstat(source.fd, &st) != 0) return lastError();
    // A link or a special file across file systems is refused rather than copied as something else.
    if (!S_ISREG(st.st_mode)) return errorOf(std::errc::cross_device_link);
    Descriptor copy{openFile(to, O_WRONLY | O_CREAT | O_EXCL, 0600)};
    if (copy.fd < 0) return lastError();
    const auto failed = [&](std::error_code error) {
        ::unlink(to.constData());
        return error;
    };
    QByteArray buffer(qsizetype(copyChunkBytes), Qt::Uninitialized);
    for (;;) {
        const ssize_t count = ::read(source.fd, buffer.data(), copyChunkBytes);
        if (count < 0) {
            if (errno == EINTR) continue;
            return failed(lastError());
        }
        if (count == 0) break;
        if (const std::error_code error = writeAll(copy.fd, buffer.constData(), std::size_t(count))) return failed(error);
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(copy.fd, st.st_mode & 07777) != 0 || ::futimens(copy.fd, times) != 0 || ::fsync(copy.fd) != 0) {
        return failed(lastError());
    }
    if (const std::error_code error = copy.close()) return failed(error);
    return {};
}

// Moves `from` to `to`, never over an entry at `to` (EEXIST); across file systems by copying.
std::error_code moveEntry(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return {};
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the exclusive rename: the info file already claimed the name, so
        // only a stray entry could be replaced, and that is looked for first.
        struct stat st {};
        if (::lstat(to.constData(), &st) == 0) return errorOf(std::errc::file_exists);
        if (::rename(from.constData(), to.constData()) == 0) return {};
    }
    if (errno != EXDEV) return lastError();
    if (const std::error_code error = copyFile(from, to)) return error;
    if (::unlink(from.constData()) != 0) {
        const std::error_code error = lastError();
        ::unlink(to.constData());
        return error;
    }
    return {};
}

} // namespace

FreedesktopTrash::FreedesktopTrash(QString folder) : m_folder(QDir::cleanPath(folder)) {}

QString FreedesktopTrash::homeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

QByteArray FreedesktopTrash::infoText(const QString& absolutePath, const QDateTime& deletionTime) {
    // RFC 2396 leaves letters, digits and -_.!~*'() unescaped; toPercentEncoding keeps -._~ itself.
    const QByteArray path = encodeFileName(absolutePath).toPercentEncoding("/!*'()");
    const QString date = deletionTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    return QByteArrayLiteral("[Trash Info]\nPath=") + path + QByteArrayLiteral("\nDeletionDate=") + date.toLatin1() +
           '\n';
}

std::error_code FreedesktopTrash::makeFolders() const {
    const QString parent = QFileInfo(m_folder).path();
    if (!QFileInfo(parent).isDir() && !QDir().mkpath(parent)) return errorOf(std::errc::no_such_file_or_directory);
    for (const QString& folder : {m_folder, m_folder + QStringLiteral("/files"), m_folder + QStringLiteral("/info")}) {
        if (const std::error_code error = makeFolder(folder)) return error;
    }
    return {};
}

FreedesktopTrash::Outcome FreedesktopTrash::moveToTrash(const QString& absolutePath, const QDateTime& deletionTime) const {
    const QString source = QDir::cleanPath(absolutePath);
    const QByteArray sourceNative = encodeFileName(source);
    // A file that is gone needs no info file written and taken back.
    struct stat st {};
    if (::lstat(sourceNative.constData(), &st) != 0) return {{}, lastError()};
    if (const std::error_code error = makeFolders()) return {{}, error};
    const QByteArray text = infoText(source, deletionTime);
    const QString fileName = QFileInfo(source).fileName();
    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        const QString name = nameVariant(fileName, attempt);
        const QByteArray infoPath = encodeFileName(m_folder + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
        if (const std::error_code error = writeInfoFile(infoPath, text)) {
            if (error == std::errc::file_exists) continue;
            return {{}, error};
        }
        const std::error_code moved = moveEntry(sourceNative, encodeFileName(m_folder + QStringLiteral("/files/") + name));
        if (!moved) return {name, {}};
        ::unlink(infoPath.constData());
        if (moved != std::errc::file_exists) return {{}, moved};
    }
    return {{}, errorOf(std::errc::file_exists)};
}

} // namespace glimmerdeck::platform
