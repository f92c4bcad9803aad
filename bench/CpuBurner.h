#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace glimmerdeck::bench {

// A busy machine for a benchmark: `count` child processes spinning at nice 0 on the CPUs the benchmark
// may use (they inherit its affinity, so `taskset -c 0-7` confines them too). Separate processes,
// so that they compete with the app under test as other programs would, not as threads of ours. They
// are killed and reaped on destruction; a child whose parent died (SIGKILL on the parent's death, and
// a parent check for the moment before that was armed) or that has run for `longest` ends by itself.
// Throws std::runtime_error when a child cannot be started or set to nice 0 (a niced benchmark
// cannot lower its children's niceness without privilege).
class CpuBurner {
public:
    static constexpr std::chrono::minutes longest{30};

    explicit CpuBurner(int count);
    ~CpuBurner();
    CpuBurner(const CpuBurner&) = delete;
    CpuBurner& operator=(const CpuBurner&) = delete;

    int count() const { return int(m_children.size()); }

private:
    void stop();

    std::vector<pid_t> m_children;
};

} // namespace glimmerdeck::bench
