/*
 * Turns a delay into an absolute nanosecond count on the chosen clock, so the time left is one
 * fresh clock reading and a subtraction.
 */
#include "bridge/Deadline.h"

namespace glimmerdeck::bridge {

Deadline Deadline::after(clockid_t clock, std::chrono::milliseconds delay) {
    return Deadline(clock, now(clock) + std::chrono::nanoseconds(delay).count());
}

std::chrono::milliseconds Deadline::remaining() const {
    const std::int64_t left = m_atNanoseconds - now(m_clock);
    if (left <= 0) return std::chrono::milliseconds(0);
    // With 1 ns left, (1 + 999,999) / 1,000,000 gives 1 ms, so passed() stays false until nothing
    // is left.
    return std::chrono::milliseconds((left + 999'999) / 1'000'000);
}

std::int64_t Deadline::now(clockid_t clock) {
    timespec time{};
    ::clock_gettime(clock, &time);
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

} // namespace glimmerdeck::bridge
