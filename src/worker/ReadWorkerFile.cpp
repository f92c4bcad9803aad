/*
 * Reads a file to its end through plain system calls and turns a failed open or read into an
 * exception carrying the system's reason. The descriptor is closed on the read failure path and
 * after the last block.
 */
#include "worker/ReadWorkerFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace glimmerdeck::worker {

namespace {

// Takes the error number by value, so the Qt calls made while building the message cannot change
// it.
[[noreturn]] void fail(const QString& path, int error) {
    throw WorkerFileError(QStringLiteral("The file \u201c%1\u201d could not be read: %2")
                              .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace

QByteArray readWorkerFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(path, errno);
    QByteArray content;
    char buffer[64 * 1024];
    for (;;) {
        // A read may return fewer bytes than asked; only 0 means the end of the file.
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            // Saved first because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            fail(path, error);
        }
        content.append(buffer, qsizetype(count));
    }
    ::close(fd);
    return content;
}

} // namespace glimmerdeck::worker
