#pragma once

#include <mutex>

namespace glimmerdeck::assistant {

// A one-shot latch shared by the two answers of one approval request: the first claim wins, every
// later one (from either answer, on any thread) is refused, so a connection is answered exactly once
// even when the user's choice races the connection's close.
class ResumeOnce {
public:
    // True exactly once.
    bool claim() {
        std::lock_guard lock(m_mutex);
        if (m_done) return false;
        m_done = true;
        return true;
    }

private:
    std::mutex m_mutex;
    bool m_done = false;
};

} // namespace glimmerdeck::assistant
