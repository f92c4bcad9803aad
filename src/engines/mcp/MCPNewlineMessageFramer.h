#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerdeck::mcp {

// Cuts a byte stream of newline-terminated JSON-RPC messages into frames, dropping the heartbeats
// (MCPHeartbeatFrame) that may stand where a frame starts. Shared by the bridge, which relays frames
// whole to its client, and the server's inbound transport, which parses messages.
//
// Only the line feed delimits; carriage returns and bytes that are not UTF-8 are content. A heartbeat is
// recognised at every frame start (the stream's first byte and every byte after a line feed or a dropped
// heartbeat) and exactly its 12 bytes are dropped; its time stamp may hold a line-feed byte, so it is
// never searched for one. Bytes at a frame start that may still become a heartbeat (a prefix of the
// signature, or the signature with fewer than 12 bytes) wait for more; "F0 9F 92" followed by any byte
// but 0x93 is data. Heartbeat bytes anywhere else are data.
//
// The limit bounds every frame and the held unterminated tail, counted as the frame is handed out (see
// FrameForm). A frame or tail over the limit fails the whole append: the frames found in that call are
// dropped with the buffer, so a caller never forwards part of a stream it is about to abandon.
class MCPNewlineMessageFramer {
public:
    enum class FrameForm {
        // Each frame ends with its line feed, which the limit counts; an empty line ("\n") is a frame.
        lineWithFeed,
        // Each frame is the message without its line feed, which the limit does not count; an empty
        // line yields nothing.
        messageWithoutFeed,
    };

    // A frame, or the held tail, exceeded the limit. `bufferedBytes` is the size that broke it.
    class FramingError : public std::runtime_error {
    public:
        FramingError(std::int64_t bufferedBytes, std::int64_t maximumBytes);
        std::int64_t bufferedBytes() const noexcept { return m_bufferedBytes; }
        std::int64_t maximumBytes() const noexcept { return m_maximumBytes; }
        friend bool operator==(const FramingError& left, const FramingError& right) noexcept {
            return left.m_bufferedBytes == right.m_bufferedBytes && left.m_maximumBytes == right.m_maximumBytes;
        }

    private:
        std::int64_t m_bufferedBytes;
        std::int64_t m_maximumBytes;
    };

    struct Appended {
        std::vector<std::string> frames;
        int heartbeatsDropped = 0;
    };

    MCPNewlineMessageFramer(std::int64_t maximumFrameBytes, FrameForm form);

    // The complete frames that the held bytes and `bytes` make up, in order, and how many heartbeats
    // were dropped on the way. Empty `bytes` change nothing. Throws FramingError (buffer emptied).
    Appended append(std::string_view bytes);

    // Forgets the held bytes; the limit stays.
    void reset() noexcept;

    // Takes effect from the next append (the server widens it once a client is approved). A held tail
    // over a narrower new limit fails that append.
    void setMaximumFrameBytes(std::int64_t maximumFrameBytes) noexcept { m_maximumFrameBytes = maximumFrameBytes; }

    std::int64_t maximumFrameBytes() const noexcept { return m_maximumFrameBytes; }
    std::int64_t bufferedByteCount() const noexcept { return static_cast<std::int64_t>(m_buffer.size()); }

private:
    [[noreturn]] void fail(std::int64_t bufferedBytes);

    std::int64_t m_maximumFrameBytes;
    FrameForm m_form;
    std::string m_buffer; // always begins at a frame start
    std::size_t m_searchedUpTo = 0; // no line feed in the held tail before this offset
};

} // namespace glimmerdeck::mcp
