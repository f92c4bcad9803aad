#pragma once

#include <QByteArray>

#include <optional>

namespace glimmerdeck::sources {

// The clipboard worker's wire format: each frame is a 4-byte big-endian payload length N followed by
// N image bytes (0 <= N <= kMaxPayloadBytes); frames follow one another with nothing in between and
// the stream ends when the writer closes its end.
struct ClipboardFrame {
    static constexpr quint32 kMaxPayloadBytes = 100'000'000;

    // Reads the next frame from `fd`, blocking. Nothing at a clean end of stream (no header byte);
    // throws ClipboardPipeError: fileReadCorruptFile for a short header, a length over the cap or a
    // short payload, readFailed when a read fails.
    static std::optional<QByteArray> read(int fd);

    // Writes the header in one write and the payload in a second one; false when either fails.
    // The caller keeps payloads within kMaxPayloadBytes.
    static bool write(int fd, const QByteArray& payload);
};

} // namespace glimmerdeck::sources
