#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace glimmerdeck::mcp {

// The 12-byte heartbeat the server's network transport may put between messages: the UTF-8 bytes of
// U+1F493, then whole milliseconds since 2001-01-01 00:00:00 UTC as an unsigned 64-bit little-endian
// number. No terminator and no length field, so a reader recognises it only where a message could start.
struct MCPHeartbeatFrame {
    static constexpr std::array<char, 4> signature{'\xF0', '\x9F', '\x92', '\x93'};
    static constexpr std::size_t encodedSize = 12;

    std::uint64_t millisecondsSinceReferenceDate = 0;

    std::string encode() const;

    // True when `bytes` could be the start of a heartbeat: it agrees with the signature over its first
    // min(size, 4) bytes. An empty view is such a start.
    static bool mayBeginHeartbeat(std::string_view bytes);
};

} // namespace glimmerdeck::mcp
