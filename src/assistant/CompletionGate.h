#pragma once

#include <atomic>

namespace glimmerdeck::assistant {

// Decides which of two racing tasks delivers a result: the first claim succeeds, every later one
// fails. Thread-safe.
class CompletionGate {
public:
    bool claim() { return !m_done.exchange(true); }

private:
    std::atomic<bool> m_done{false};
};

} // namespace glimmerdeck::assistant
