#include "sources/ClipboardFrame.h"

#include "sources/ClipboardPipeError.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace glimmerdeck::sources {

namespace {

// Reads until `wanted` bytes are held in `buffer` or the stream ends; the count held.
qsizetype readUpTo(int fd, char* buffer, qsizetype wanted) {
    qsizetype held = 0;
    while (held < wanted) {
        const ssize_t got = ::read(fd, buffer + held, size_t(wanted - held));
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throw ClipboardPipeError(ClipboardPipeError::Code::readFailed, errno);
        }
        held += got;
    }
    return held;
}

bool writeAll(int fd, const char* data, qsizetype size) {
    qsizetype written = 0;
    while (written < size) {
        const ssize_t put = ::write(fd, data + written, size_t(size - written));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += put;
    }
    return true;
}

} // namespace

std::optional<QByteArray> ClipboardFrame::read(int fd) {
    char header[4];
    const qsizetype headerBytes = readUpTo(fd, header, sizeof header);
    if (headerBytes == 0) return std::nullopt;
    if (headerBytes < qsizetype(sizeof header)) throw ClipboardPipeError(ClipboardPipeError::Code::fileReadCorruptFile);
    const quint32 length = qFromBigEndian<quint32>(header);
    if (length > kMaxPayloadBytes) throw ClipboardPipeError(ClipboardPipeError::Code::fileReadCorruptFile);

    // The buffer grows with the bytes that really arrive, so a header alone cannot claim the whole cap.
    constexpr qsizetype kChunk = 1 << 20;
    QByteArray payload;
    qsizetype held = 0;
    while (held < qsizetype(length)) {
        const qsizetype next = std::min<qsizetype>(length, held + kChunk);
        payload.resize(next);
        const qsizetype got = readUpTo(fd, payload.data() + held, next - held);
        held += got;
        if (held < next) throw ClipboardPipeError(ClipboardPipeError::Code::fileReadCorruptFile);
    }
    return payload;
}

bool ClipboardFrame::write(int fd, const QByteArray& payload) {
    char header[4];
    qToBigEndian<quint32>(quint32(payload.size()), header);
    return writeAll(fd, header, sizeof header) && writeAll(fd, payload.constData(), payload.size());
}

} // namespace glimmerdeck::sources
