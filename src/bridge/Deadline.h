#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>

namespace glimmerdeck::bridge {

// A point in time on one of the kernel's clocks: retry waits use CLOCK_BOOTTIME, which keeps counting
// while the machine sleeps, so a bridge never waits longer than asked across a suspend; every other
// wait uses CLOCK_MONOTONIC.
class Deadline {
public:
    static Deadline after(clockid_t clock, std::chrono::milliseconds delay);

    bool passed() const { return remaining().count() == 0; }
    // What is left, rounded up to whole milliseconds so that a poll never wakes just before it; 0 once passed.
    std::chrono::milliseconds remaining() const;

private:
    Deadline(clockid_t clock, std::int64_t atNanoseconds) : m_clock(clock), m_atNanoseconds(atNanoseconds) {}
    static std::int64_t now(clockid_t clock);

    clockid_t m_clock;
    std::int64_t m_atNanoseconds;
};

} // namespace glimmerdeck::bridge
