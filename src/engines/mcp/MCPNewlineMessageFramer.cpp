/*
 * Collects stream bytes in one buffer and cuts complete frames from its front. Each append walks
 * the buffer frame by frame, then erases what it consumed, so the held tail again begins at a
 * frame start.
 */
#include "engines/mcp/MCPNewlineMessageFramer.h"

#include "engines/mcp/MCPHeartbeatFrame.h"

#include <algorithm>

namespace glimmerdeck::mcp {

MCPNewlineMessageFramer::FramingError::FramingError(std::int64_t bufferedBytes, std::int64_t maximumBytes)
    : std::runtime_error("frame of " + std::to_string(bufferedBytes) + " bytes exceeds the limit of " +
                         std::to_string(maximumBytes) + " bytes"),
      m_bufferedBytes(bufferedBytes), m_maximumBytes(maximumBytes) {}

MCPNewlineMessageFramer::MCPNewlineMessageFramer(std::int64_t maximumFrameBytes, FrameForm form)
    : m_maximumFrameBytes(maximumFrameBytes), m_form(form) {}

MCPNewlineMessageFramer::Appended MCPNewlineMessageFramer::append(std::string_view bytes) {
    Appended result;
    if (bytes.empty()) return result;
    m_buffer.append(bytes);

    const bool withFeed = m_form == FrameForm::lineWithFeed;
    std::size_t frameStart = 0;
    while (frameStart < m_buffer.size()) {
        const std::string_view rest = std::string_view(m_buffer).substr(frameStart);
        if (MCPHeartbeatFrame::mayBeginHeartbeat(rest)) {
            if (rest.size() < MCPHeartbeatFrame::encodedSize) break; // may still become one
            frameStart += MCPHeartbeatFrame::encodedSize;
            ++result.heartbeatsDropped;
            continue;
        }
        // Resumes where the last search ended, so a long line arriving in small pieces is not
        // rescanned each time.
        const std::size_t feed = m_buffer.find('\n', std::max(frameStart, m_searchedUpTo));
        if (feed == std::string::npos) {
            m_searchedUpTo = m_buffer.size();
            break;
        }
        const std::size_t length = feed - frameStart + (withFeed ? 1 : 0);
        // With a limit of 3, "abc" and its feed fail in lineWithFeed (4 bytes) but pass in
        // messageWithoutFeed (3).
        if (static_cast<std::int64_t>(length) > m_maximumFrameBytes) fail(static_cast<std::int64_t>(length));
        if (length > 0) result.frames.emplace_back(m_buffer, frameStart, length);
        frameStart = feed + 1;
    }

    m_buffer.erase(0, frameStart);
    // Rebases the offset after the erase: for "a\nbc" the search reached 4 and 2 bytes were
    // consumed, leaving 2.
    m_searchedUpTo = m_searchedUpTo > frameStart ? m_searchedUpTo - frameStart : 0;
    // Checked after the erase, so one append may exceed the limit as long as each frame and the
    // tail fit.
    if (bufferedByteCount() > m_maximumFrameBytes) fail(bufferedByteCount());
    return result;
}

void MCPNewlineMessageFramer::reset() noexcept {
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_searchedUpTo = 0;
}

void MCPNewlineMessageFramer::fail(std::int64_t bufferedBytes) {
    reset();
    throw FramingError(bufferedBytes, m_maximumFrameBytes);
}

} // namespace glimmerdeck::mcp
