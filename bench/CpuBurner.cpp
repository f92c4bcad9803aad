#include "CpuBurner.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <signal.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace glimmerdeck::bench {

namespace {

// Async-signal-safe calls only: the benchmark has threads, whose locks a forked child may find held.
[[noreturn]] void spin(pid_t parent) {
    // The parent may have died before the death signal was armed: then it is already someone else's child.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(1);
    const auto end = std::chrono::steady_clock::now() + CpuBurner::longest;
    for (;;) {
        for (unsigned i = 0; i < (1U << 22); ++i) benchmark::DoNotOptimize(i); // a few milliseconds between checks
        if (::getppid() != parent || std::chrono::steady_clock::now() >= end) ::_exit(0);
    }
}

std::runtime_error failure(const char* what, int error) {
    return std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

} // namespace

CpuBurner::CpuBurner(int count) {
    const pid_t parent = ::getpid();
    m_children.reserve(std::size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        if (child == 0) spin(parent);
        const int error = errno;
        if (child < 0) {
            stop();
            throw failure("cannot start a busy process", error);
        }
        m_children.push_back(child);
        // A niced benchmark's children inherit its niceness; the load is meant as ordinary programs'.
        if (::setpriority(PRIO_PROCESS, id_t(child), 0) != 0) {
            const int refused = errno;
            stop();
            throw failure("cannot run a busy process at nice 0", refused);
        }
    }
}

CpuBurner::~CpuBurner() { stop(); }

void CpuBurner::stop() {
    for (const pid_t child : m_children) ::kill(child, SIGKILL);
    for (const pid_t child : m_children)
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
    m_children.clear();
}

} // namespace glimmerdeck::bench
