/*
 * Checks how CpuBudget divides cores between computations and recognitions, and how ProcessorLoad
 * measures what other processes use. The budget tests pass in a core count and a load function, so
 * their thread counts don't depend on the machine. Each grant is a lease that counts until it is
 * released, overwritten or destroyed, which is why scopes and release order matter throughout.
 * Waiting recognitions run on a second thread and are observed through futures with timeouts. The
 * load tests use the real scheduler instead, with the process pinned to one core and either a
 * forked child or a thread of its own spinning there.
 */
#include "core/CancellationToken.h"
#include "core/CpuBudget.h"
#include "core/ProcessorLoad.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace glimmerdeck;
using namespace std::chrono_literals;
using Demand = CpuBudget::Demand;

namespace {

// One row of the table: the machine's cores, the cores' worth of load from other processes, the
// recognitions already running, and the threads a computation should then get for each kind of
// demand.
struct Share {
    const char* name;
    int cores;
    double otherBusy;
    int recognitions;
    int interactive, batch;
};

// What a computation gets beside other processes' load and the recognitions running.
TEST(CpuBudget, AComputationGetsTheCoresLeftToIt) {
    // The expected count is the cores minus others' load minus recognitions, with a floor of one:
    // 8 - 2 - 3 gives 3, while 8 - 11.5 still gives 1. Fractional load goes to a whole core near
    // the top and to none near the bottom, so 0.9 leaves 7 and 0.1 leaves 8.
    const Share shares[] = {
        {"an idle machine", 8, 0.0, 0, 8, 8},
        {"every core held by others", 8, 8.0, 0, 1, 1},
        {"more load than cores", 8, 11.5, 0, 1, 1},
        {"three held by others", 8, 3.0, 0, 5, 5},
        {"a core nearly held counts as held", 8, 0.9, 0, 7, 7},
        {"a little noise counts as free", 8, 0.1, 0, 8, 8},
        {"recognitions leave two", 8, 0.0, 6, 2, 2},
        {"recognitions on every core", 8, 0.0, 8, 1, 1},
        {"others and recognitions", 8, 2.0, 3, 3, 3},
        {"a single core", 1, 0.0, 1, 1, 1},
    };
    for (const Share& share : shares) {
        SCOPED_TRACE(share.name);
        // The load function replaces a real measurement, so each row sees exactly the load it
        // names.
        CpuBudget budget(share.cores, [&] { return share.otherBusy; });
        std::vector<CpuBudget::Lease> recognitions;
        // The leases are kept in the vector because a dropped one would stop counting. No
        // computation is running yet, so even eight recognitions on eight cores are granted
        // without waiting.
        for (int i = 0; i < share.recognitions; ++i) recognitions.push_back(budget.recognition());
        {
            // The inner scope returns the interactive lease before the batch one is asked for.
            // Otherwise the batch request would count those threads as taken and get fewer.
            const auto lease = budget.computation(Demand::interactive);
            EXPECT_EQ(lease.threads(), share.interactive);
        }
        const auto lease = budget.computation(Demand::batch);
        EXPECT_EQ(lease.threads(), share.batch);
        // Equals the batch share alone, which also shows that the interactive lease above gave its
        // threads back.
        EXPECT_EQ(budget.computationThreadsInUse(), share.batch);
    }
}

TEST(CpuBudget, ABatchComputationCountsTheComputationsAlreadyRunning) {
    CpuBudget budget(8, [] { return 0.0; });
    auto first = budget.computation(Demand::batch);
    EXPECT_EQ(first.threads(), 8);
    // All eight cores are leased to the first computation, so a batch request falls to the floor
    // of one. This lease is a temporary that ends with the statement, so the next line again
    // competes with the first lease alone.
    EXPECT_EQ(budget.computation(Demand::batch).threads(), 1);
    EXPECT_EQ(budget.computation(Demand::interactive).threads(), 8) << "a search does not wait on batch work";
    first.release();
    // The second release must change nothing: subtracting the eight threads twice would take the
    // count below zero.
    first.release();
    EXPECT_EQ(budget.computationThreadsInUse(), 0);
    auto moved = budget.computation(Demand::batch);
    CpuBudget::Lease target = std::move(moved);
    // Still 8 and not 16 or 0: the move hands the lease over without counting it again or giving
    // it back.
    EXPECT_EQ(budget.computationThreadsInUse(), 8);
    // Assigning an empty lease over a held one has to return the held threads first, or they would
    // stay counted for good.
    target = CpuBudget::Lease();
    EXPECT_EQ(budget.computationThreadsInUse(), 0);
    EXPECT_EQ(budget.computation(Demand::batch, 3).threads(), 3) << "a cap below what is free";
    EXPECT_EQ(budget.computation(Demand::batch, 20).threads(), 8) << "a cap above the cores";
}

// A recognition waits while computations hold every core it could have, and starts once they let go;
// the first recognition never waits.
TEST(CpuBudget, ARecognitionWaitsForTheCoresComputationsHold) {
    CpuBudget budget(4, [] { return 0.0; });
    auto computation = budget.computation(Demand::batch);
    ASSERT_EQ(computation.threads(), 4);
    auto first = budget.recognition();
    EXPECT_EQ(budget.recognitionsRunning(), 1);

    // The call may block, so it runs on its own thread. The future is declared after the budget
    // and the leases, and its destructor joins that thread before they are destroyed.
    auto second = std::async(std::launch::async, [&] { return budget.recognition(); });
    // A timeout is the expected result here: after 50 ms the second recognition is still blocked,
    // and the next line shows that it isn't counted as running while it waits.
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(budget.recognitionsRunning(), 1);
    computation.release();
    ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
    const auto lease = second.get();
    EXPECT_EQ(budget.recognitionsRunning(), 2);
}

TEST(CpuBudget, CancellingAWaitingRecognitionEndsItHoldingNothing) {
    CpuBudget budget(2, [] { return 0.0; });
    auto computation = budget.computation(Demand::batch);
    auto first = budget.recognition();
    CancellationSource source;
    auto waiting = std::async(std::launch::async, [&] {
        try {
            budget.recognition(source.token());
            // Reached only if the wait ends with a lease instead of the cancellation, which the
            // test counts as failure.
            return false;
        } catch (const CancellationError&) {
            return true;
        }
    });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    source.cancel();
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(waiting.get());
    // Just the first recognition remains counted; the cancelled one left nothing behind.
    EXPECT_EQ(budget.recognitionsRunning(), 1);

    CancellationSource already;
    already.cancel();
    // Both leases go back first, so the request below has free cores and nothing to wait for. The
    // exception can then come only from the token that was cancelled beforehand.
    computation.release();
    first.release();
    EXPECT_THROW(budget.recognition(already.token()), CancellationError) << "even when a core is free";
    EXPECT_EQ(budget.recognitionsRunning(), 0);
}

TEST(CpuBudget, BatchThreadsRunBelowNormalPriorityForGood) {
    // The lowering is done on a short-lived thread, since an unprivileged Linux thread normally
    // can't raise its priority again and the later tests share this one.
    std::thread([] {
        CpuBudget::lowerCurrentThreadPriority();
        // Linux keeps a nice value per thread, and passing the thread id reads that of the calling
        // thread. Asking twice must land on the same value, not sink further.
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), CpuBudget::batchThreadNice);
        CpuBudget::lowerCurrentThreadPriority();
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), CpuBudget::batchThreadNice);
    }).join();
    EXPECT_LT(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), CpuBudget::batchThreadNice)
        << "only the thread that asked";
}

// Keeps the process on one of its cores, so that the load of a busy process shows against that core alone.
class ProcessorLoadOnOneCore : public ::testing::Test {
protected:
    void SetUp() override {
        // The original mask is saved so that TearDown can restore it; the loop then picks the
        // lowest core the process is allowed, which need not be core 0.
        ASSERT_EQ(sched_getaffinity(0, sizeof m_saved, &m_saved), 0);
        int cpu = 0;
        while (!CPU_ISSET(cpu, &m_saved)) ++cpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    }
    void TearDown() override { sched_setaffinity(0, sizeof m_saved, &m_saved); }

    // The largest of the loads read over a few windows in a row.
    static double busiestReading(ProcessorLoad& load) {
        double most = load.otherProcessesBusyCores();
        for (int i = 0; i < 4; ++i) {
            // Sleeping longer than the reuse window keeps each reading from repeating the one
            // before it.
            std::this_thread::sleep_for(ProcessorLoad::reuseWindow + 40ms);
            most = std::max(most, load.otherProcessesBusyCores());
        }
        return most;
    }

private:
    cpu_set_t m_saved;
};

TEST_F(ProcessorLoadOnOneCore, ABusyProcessShowsAsLoad) {
    // The child inherits the pinning to one core. It must stay in its loop and never return into
    // the test framework, or a second copy of the test run would go on.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60); // never outlives a stuck test
        for (;;) std::atomic_signal_fence(std::memory_order_seq_cst); // spins: the compiler keeps the loop
    }
    ProcessorLoad load;
    const double busy = busiestReading(load);
    // The child is killed and reaped before the expectations, so it is gone whatever they report.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_GE(busy, 0.4) << "a process that spins holds at least its share of the core";
    EXPECT_LE(busy, 1.0);
}

// With our own thread spinning on the core, the core is busy throughout: what is left after our share is
// other processes' (whatever else the machine runs meanwhile), and our share is never counted as theirs.
TEST_F(ProcessorLoadOnOneCore, ThisProcessesOwnThreadsAreNotLoad) {
    std::atomic<bool> stop{false};
    std::thread spinner([&] {
        while (!stop.load(std::memory_order_relaxed)) {
        }
    });
    ProcessorLoad load;
    // The first call sets the starting point, so the reading after the sleep covers the time in
    // which the spinner ran.
    load.otherProcessesBusyCores();
    timespec before{}, after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(200ms);
    const double others = load.otherProcessesBusyCores();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    spinner.join();
    // CPU seconds of the whole process per second of wall time. If the spinner got 0.18 s out of
    // 0.2 s, ours is 0.9 and others may read at most 0.25, the 0.15 being slack for clocks that
    // aren't read at the same instant.
    const double ours = (double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) * 1e-9) / wall;
    ASSERT_GT(ours, 0.1) << "our thread hardly ran: nothing to tell";
    EXPECT_LE(others, 1.0 - ours + 0.15) << "ours " << ours;
}

} // namespace
