#include "worker/WriteWorkerResponse.h"

#include <cerrno>

namespace glimmerdeck::worker {

bool writeWorkerResponse(const LowOCRVisualWorkerResponse& response, int fd) {
    const QByteArray line = encodeWorkerReplyLine(response);
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t count = ::write(fd, line.constData() + written, std::size_t(line.size() - written));
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += qsizetype(count);
    }
    return true;
}

} // namespace glimmerdeck::worker
