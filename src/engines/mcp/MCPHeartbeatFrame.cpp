/*
 * Writes heartbeats as bytes and tests whether bytes could begin one.
 */
#include "engines/mcp/MCPHeartbeatFrame.h"

#include <algorithm>

namespace glimmerdeck::mcp {

std::string MCPHeartbeatFrame::encode() const {
    std::string bytes(signature.begin(), signature.end());
    // Lowest byte first, whatever the machine's byte order: 258 becomes 02 01 and six zero bytes.
    for (std::size_t index = 0; index < 8; ++index)
        bytes.push_back(static_cast<char>((millisecondsSinceReferenceDate >> (8 * index)) & 0xFF));
    return bytes;
}

bool MCPHeartbeatFrame::mayBeginHeartbeat(std::string_view bytes) {
    const std::size_t compared = std::min(bytes.size(), signature.size());
    return std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(compared), signature.begin());
}

} // namespace glimmerdeck::mcp
