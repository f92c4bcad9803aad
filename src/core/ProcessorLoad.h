#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace glimmerdeck {

// How many of the cores this process may run on other processes keep busy, read from the kernel's
// per-CPU time counters minus this process's own CPU time. The counters count in 10 ms units, so each
// estimate spans at least a short window: a reading taken within `reuseWindow` of the last one is
// answered from it, and one after a quiet spell measures a fresh window first. Over 8 cores, half of them
// busy, a 20 ms window reads within ±0.15 cores (standard deviation; ±0.45 at 10 ms, ±0.14 at 30 ms).
// Thread-safe.
class ProcessorLoad {
public:
    static constexpr std::chrono::milliseconds reuseWindow{40};
    static constexpr std::chrono::milliseconds freshWindow{20};
    static constexpr std::chrono::milliseconds staleAfter{1000};

    // Busy cores of other processes (0 to the number of allowed cores); 0 when the counters cannot be read.
    double otherProcessesBusyCores();

private:
    struct Reading {
        std::chrono::steady_clock::time_point at;
        std::uint64_t busyTicks = 0;  // over the allowed CPUs
        std::uint64_t totalTicks = 0; // over the allowed CPUs
        std::int64_t ownNanoseconds = 0;
        int cpus = 0;
    };
    static bool read(Reading& reading);
    static double estimate(const Reading& from, const Reading& to);

    std::mutex m_mutex;
    bool m_hasReading = false;
    Reading m_last;
    double m_estimate = 0;
};

} // namespace glimmerdeck
