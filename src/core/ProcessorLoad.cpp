/*
 * Sums the kernel's running tick counters from /proc/stat and sets them against this process's own
 * CPU clock. A single reading is only a total since some start, so an estimate needs the
 * difference of two. The last reading is kept under the mutex as the start of the next span.
 */
#include "core/ProcessorLoad.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace glimmerdeck {

bool ProcessorLoad::read(Reading& reading) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const bool masked = sched_getaffinity(0, sizeof allowed, &allowed) == 0;
    std::FILE* stat = std::fopen("/proc/stat", "re");
    if (!stat) return false;
    reading = Reading{};
    char line[512];
    while (std::fgets(line, sizeof line, stat)) {
        if (std::strncmp(line, "cpu", 3) != 0) break; // the per-CPU lines come first
        int cpu = -1;
        unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        if (std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &user, &nice, &system, &idle,
                        &iowait, &irq, &softirq, &steal) != 9)
            continue; // the all-CPU summary line
        if (masked && (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed))) continue;
        // Waiting for I/O counts as idle: it enters the total but not the busy ticks.
        const std::uint64_t busy = user + nice + system + irq + softirq + steal;
        reading.busyTicks += busy;
        reading.totalTicks += busy + idle + iowait;
        ++reading.cpus;
    }
    std::fclose(stat);
    timespec own{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
    reading.ownNanoseconds = std::int64_t(own.tv_sec) * 1'000'000'000 + own.tv_nsec;
    reading.at = std::chrono::steady_clock::now();
    return reading.cpus > 0;
}

// With 8 CPUs, 8 busy ticks out of 16 make 4 busy cores; 30 ms of own CPU time in 20 ms of wall
// time is 1.5 cores, which leaves 2.5. A changed CPU count makes the two sums incomparable and
// gives 0.
double ProcessorLoad::estimate(const Reading& from, const Reading& to) {
    if (to.cpus != from.cpus || to.totalTicks <= from.totalTicks) return 0;
    const double total = double(to.totalTicks - from.totalTicks);
    const double busyCores = double(to.busyTicks - from.busyTicks) / total * to.cpus;
    const double wall = std::chrono::duration<double>(to.at - from.at).count();
    const double ownCores = wall > 0 ? double(to.ownNanoseconds - from.ownNanoseconds) * 1e-9 / wall : 0;
    return std::clamp(busyCores - ownCores, 0.0, double(to.cpus));
}

// The lock stays held through the sleep, so callers arriving meanwhile wait and then usually find
// a reading recent enough to reuse.
double ProcessorLoad::otherProcessesBusyCores() {
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    if (m_hasReading && now - m_last.at < reuseWindow) return m_estimate;
    if (!m_hasReading || now - m_last.at > staleAfter) {
        // The last reading says nothing of now: measure a short window of our own.
        if (!read(m_last)) return 0;
        m_hasReading = true;
        std::this_thread::sleep_for(freshWindow);
    }
    // A last reading between 40 ms and 1 s old starts the span without a sleep.
    Reading current;
    if (!read(current)) return 0;
    m_estimate = estimate(m_last, current);
    m_last = current;
    return m_estimate;
}

} // namespace glimmerdeck
