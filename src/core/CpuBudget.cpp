#include "core/CpuBudget.h"

#include "core/ProcessorLoad.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace glimmerdeck {

CpuBudget::Lease::Lease(Lease&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr)), m_kind(other.m_kind), m_threads(std::exchange(other.m_threads, 0)) {}

CpuBudget::Lease& CpuBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        release();
        m_budget = std::exchange(other.m_budget, nullptr);
        m_kind = other.m_kind;
        m_threads = std::exchange(other.m_threads, 0);
    }
    return *this;
}

void CpuBudget::Lease::release() noexcept {
    if (!m_budget) return;
    std::exchange(m_budget, nullptr)->give(m_kind, m_threads);
}

int CpuBudget::allowedCores() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void CpuBudget::lowerCurrentThreadPriority(int nice) {
    // On Linux a nice value belongs to the thread named by its id. Failing leaves the thread as it was.
    const int thread = static_cast<int>(gettid());
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (current < nice) setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice);
}

CpuBudget& CpuBudget::shared() {
    static auto* const load = new ProcessorLoad();
    static auto* const instance = new CpuBudget(allowedCores(), [] { return load->otherProcessesBusyCores(); });
    return *instance; // never destroyed: leases may be returned while statics go
}

CpuBudget::CpuBudget(int cores, std::function<double()> otherProcessesBusyCores)
    : m_cores(std::max(1, cores)), m_otherProcessesBusyCores(std::move(otherProcessesBusyCores)) {}

int CpuBudget::coresOtherProcessesLeave() const {
    const double busy = m_otherProcessesBusyCores ? m_otherProcessesBusyCores() : 0.0;
    // A core four-fifths free counts as free: the counters are coarse, and a thread that now and then
    // shares its core with a short-lived task costs far less than one thread too few.
    return std::clamp(static_cast<int>(std::floor(m_cores - busy + 0.2)), 0, m_cores);
}

CpuBudget::Lease CpuBudget::computation(Demand demand, int most) {
    const int open = coresOtherProcessesLeave(); // may read the counters for a moment: outside the lock
    std::lock_guard lock(m_mutex);
    const int ours = m_recognitions + (demand == Demand::interactive ? 0 : m_computationThreads);
    const int threads = std::clamp(open - ours, 1, most > 0 ? std::min(most, m_cores) : m_cores);
    m_computationThreads += threads;
    return Lease(this, Lease::Kind::computation, threads);
}

CpuBudget::Lease CpuBudget::recognition(const CancellationToken& token) {
    // Registered before the lock is taken (a cancelled token runs the callback at once) and gone after it is let go.
    const auto registration = token.onCancel([this] {
        std::lock_guard wake(m_mutex); // so the wake-up cannot fall between the check and the wait
        m_changed.notify_all();
    });
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        return token.isCancelled() || m_recognitions == 0 || m_recognitions < m_cores - m_computationThreads;
    });
    token.throwIfCancelled();
    ++m_recognitions;
    return Lease(this, Lease::Kind::recognition, 1);
}

void CpuBudget::give(Lease::Kind kind, int threads) noexcept {
    {
        std::lock_guard lock(m_mutex);
        (kind == Lease::Kind::recognition ? m_recognitions : m_computationThreads) -= threads;
    }
    m_changed.notify_all();
}

int CpuBudget::recognitionsRunning() const {
    std::lock_guard lock(m_mutex);
    return m_recognitions;
}

int CpuBudget::computationThreadsInUse() const {
    std::lock_guard lock(m_mutex);
    return m_computationThreads;
}

} // namespace glimmerdeck
