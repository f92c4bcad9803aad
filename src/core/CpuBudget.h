#pragma once

#include "core/CancellationToken.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace glimmerdeck {

// The cores this process may run on, shared between text recognition and the models' computations so
// that neither takes them all while the other runs. ggml's threads meet at a spinning barrier after
// every operation, so a computation is never given more threads than there are cores it can have:
// one thread more than that, descheduled, leaves all the others spinning until it runs again.
//
//  - An interactive computation (a search query's embedding) starts at once on the cores other processes
//    and the running recognitions leave, whatever batch computations hold (they give way to it). A
//    recognition cannot give way mid-way: a thread placed on its core would stall every barrier, nice
//    value or not, since the kernel never moves a thread off a core that no idle core calls for.
//  - A batch computation takes what other processes, the running recognitions and other computations
//    leave, at least one thread.
//  - A recognition takes one core, and waits while the computations hold all the cores it could have;
//    at least one recognition may always run.
// Thread-safe.
class CpuBudget {
public:
    enum class Demand { interactive, batch };

    // Cores held until released or destroyed; move-only.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { release(); }

        int threads() const noexcept { return m_threads; }
        void release() noexcept;

    private:
        friend class CpuBudget;
        enum class Kind { computation, recognition };
        Lease(CpuBudget* budget, Kind kind, int threads) : m_budget(budget), m_kind(kind), m_threads(threads) {}
        CpuBudget* m_budget = nullptr;
        Kind m_kind = Kind::computation;
        int m_threads = 0;
    };

    // How far below normal the threads of batch work run (a nice value): they take what other programs
    // and our own interactive work leave, and still get a share when those keep every core busy.
    static constexpr int batchThreadNice = 10;
    // How far below the main thread the threads of the app's pools run: when they keep every core busy,
    // the window's event loop still gets its turn within a frame. Above batch work.
    static constexpr int poolThreadNice = 5;

    // The cores this process may run on (its affinity mask), at least one.
    static int allowedCores();
    // Moves the calling thread to `nice` when it runs above it, for good: a thread cannot raise itself
    // again. For threads that only ever do work of that kind.
    static void lowerCurrentThreadPriority(int nice = batchThreadNice);
    // The process-wide budget over allowedCores(), with other processes' load read from the kernel.
    static CpuBudget& shared();

    // `otherProcessesBusyCores` answers how many of the cores other processes hold now.
    CpuBudget(int cores, std::function<double()> otherProcessesBusyCores);
    CpuBudget(const CpuBudget&) = delete;
    CpuBudget& operator=(const CpuBudget&) = delete;

    int cores() const noexcept { return m_cores; }

    // Threads for one model computation, without waiting; at most `most` when it is positive.
    Lease computation(Demand demand, int most = 0);
    // One core for one text recognition; waits while computations hold the cores. Throws
    // CancellationError, holding nothing, when `token` is cancelled first.
    Lease recognition(const CancellationToken& token = {});

    int recognitionsRunning() const;
    int computationThreadsInUse() const;

private:
    void give(Lease::Kind kind, int threads) noexcept;
    int coresOtherProcessesLeave() const;

    const int m_cores;
    const std::function<double()> m_otherProcessesBusyCores;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_recognitions = 0;
    int m_computationThreads = 0;
};

} // namespace glimmerdeck
