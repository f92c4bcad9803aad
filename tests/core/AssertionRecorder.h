/*
 * Swaps the assertion handler for one that adds to a counter, and puts the previous handler back
 * on destruction.
 */
#pragma once

#include "core/Assert.h"

#include <atomic>

namespace glimmerdeck::test {

// Counts failed GLIMMERDECK_ASSERT checks while it exists, instead of aborting.
class AssertionRecorder {
public:
    // The counter is shared by all recorders, so creating one resets it for any other still alive.
    AssertionRecorder() : m_previous(setAssertionHandler(&record)) { failures() = 0; }
    ~AssertionRecorder() { setAssertionHandler(m_previous); }
    AssertionRecorder(const AssertionRecorder&) = delete;
    AssertionRecorder& operator=(const AssertionRecorder&) = delete;

    int count() const { return failures(); }

    static constexpr bool checksEnabled() {
#if defined(GLIMMERDECK_CHECKS)
        return true;
#else
        return false;
#endif
    }

private:
    // Atomic, because checks may fail on several threads at once.
    static std::atomic<int>& failures() {
        static std::atomic<int> value{0};
        return value;
    }
    static void record(const char*, const char*, int) { ++failures(); }

    AssertionHandler m_previous;
};

} // namespace glimmerdeck::test
