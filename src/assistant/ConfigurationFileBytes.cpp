/*
 * Reads a whole file in chunks and hands back either its bytes or an errno, without throwing for a
 * failed open or read.
 */
#include "assistant/ConfigurationFileBytes.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace glimmerdeck::assistant {

ConfigurationFileBytes ConfigurationFileBytes::read(const QString& path) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return {{}, errno};
    ConfigurationFileBytes read;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            // Drops the bytes gathered so far, so a failure never carries partial contents, and
            // captures errno before close() can change it.
            read = {{}, errno};
            break;
        }
        read.bytes.append(buffer, count);
    }
    ::close(descriptor);
    return read;
}

} // namespace glimmerdeck::assistant
