/*
 * Checks that the coordinator lets one workload at a time hold its single permit, and that the
 * permit survives moves, drops and cancelled waits. The tests on one thread start acquires as
 * tasks that write their outcome into a probe, then drain the event loop so that queued
 * resumptions run before anything is asserted. A release hands the permit to a waiter, priority
 * ones first, and the active workload follows the holder. The last test repeats this from several
 * threads with random cancellation and checks the totals at the end.
 */
#include "Acquired.h"
#include "DrainEvents.h"

#include "core/ActorThread.h"
#include "core/AsyncKit.h"
#include "core/ModelInferenceCoordinator.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace glimmerdeck;
using test::drainEvents;
using Workload = ModelInferenceCoordinator::Workload;

namespace {

using PermitProbe = test::Acquired<ModelInferenceCoordinator::Permit>;
using test::acquireInto;


} // namespace

TEST(ModelInferenceCoordinator, WorkloadRawValuesRoundTrip) {
    // The exact text is pinned because parsing matches it case by case: the all-lowercase spelling
    // below is refused, and so is an empty string.
    EXPECT_EQ(ModelInferenceCoordinator::rawValue(Workload::textEmbedding), QStringLiteral("Qwen text embedding"));
    EXPECT_EQ(ModelInferenceCoordinator::rawValue(Workload::visualEmbedding), QStringLiteral("SigLIP visual embedding"));
    for (Workload w : {Workload::textEmbedding, Workload::visualEmbedding}) {
        EXPECT_EQ(ModelInferenceCoordinator::workloadFromRawValue(ModelInferenceCoordinator::rawValue(w)), w);
    }
    EXPECT_EQ(ModelInferenceCoordinator::workloadFromRawValue(QStringLiteral("qwen text embedding")), std::nullopt);
    EXPECT_EQ(ModelInferenceCoordinator::workloadFromRawValue(QString()), std::nullopt);
}

TEST(ModelInferenceCoordinator, PermitReturnsExactlyOnce) {
    ModelInferenceCoordinator coordinator;
    {
        // The permit is free, so the acquire finishes without queueing and can be waited for
        // directly.
        auto permit = blockingWait(coordinator.acquire(Workload::textEmbedding, false));
        EXPECT_TRUE(permit.isHeld());
        EXPECT_EQ(coordinator.activeWorkload(), Workload::textEmbedding);
        // The semaphore counts free permits: 0 while this one is held, 1 once it is back. A count
        // of 2 would mean a double return and would let two workloads run together.
        EXPECT_EQ(coordinator.semaphore().count(), 0);

        auto moved = std::move(permit);
        EXPECT_FALSE(permit.isHeld()); // NOLINT(bugprone-use-after-move): moved-from state is specified
        permit.release();              // a permit that holds nothing gives nothing back
        EXPECT_EQ(coordinator.semaphore().count(), 0);

        moved.release();
        // Releasing twice must give back one permit, since the first call leaves the object empty.
        moved.release();
        EXPECT_EQ(coordinator.activeWorkload(), std::nullopt);
        EXPECT_EQ(coordinator.semaphore().count(), 1);
    } // destructors after release: nothing more
    EXPECT_EQ(coordinator.semaphore().count(), 1);

    {
        // Never released by hand: the end of the scope is what returns it.
        auto dropped = blockingWait(coordinator.acquire(Workload::visualEmbedding, true));
        EXPECT_EQ(coordinator.activeWorkload(), Workload::visualEmbedding);
    }
    EXPECT_EQ(coordinator.semaphore().count(), 1) << "a dropped permit is returned";

    // Move-assigning over a held permit returns the old one first.
    auto first = blockingWait(coordinator.acquire(Workload::textEmbedding, false));
    // A second coordinator makes it visible which permit goes back. After the assignment the first
    // coordinator is free again, while the second one's permit is still held, now through the
    // other variable.
    ModelInferenceCoordinator other;
    auto second = blockingWait(other.acquire(Workload::visualEmbedding, false));
    first = std::move(second);
    EXPECT_EQ(coordinator.semaphore().count(), 1);
    EXPECT_EQ(other.semaphore().count(), 0);
    // The permit returns to the coordinator it came from, not to the one this variable was first
    // filled from.
    first.release();
    EXPECT_EQ(other.semaphore().count(), 1);
}

TEST(ModelInferenceCoordinator, CancelledTaskThatFindsAFreePermitHandsItBack) {
    ModelInferenceCoordinator coordinator;
    for (bool priority : {false, true}) {
        CancellationSource source;
        // Cancelled before the acquire starts, with the permit free. The request must still fail,
        // and the count of 1 below shows that nothing was kept.
        source.cancel();
        PermitProbe probe;
        auto task = acquireInto(coordinator.acquire(Workload::textEmbedding, priority, source.token()), &probe);
        drainEvents();
        EXPECT_TRUE(probe.cancelled) << priority;
        EXPECT_FALSE(probe.held.isHeld()) << priority;
        EXPECT_EQ(coordinator.semaphore().count(), 1) << priority;
        EXPECT_EQ(coordinator.activeWorkload(), std::nullopt) << priority;
    }
}

TEST(ModelInferenceCoordinator, CancelledQueuedAcquireLosesNoPermit) {
    ModelInferenceCoordinator coordinator;
    // Holding the permit forces both acquires below into a queue, so the cancellation hits a real
    // wait in the ordinary line and then in the priority line.
    auto holder = blockingWait(coordinator.acquire(Workload::visualEmbedding, false));
    for (bool priority : {false, true}) {
        CancellationSource source;
        PermitProbe waiting;
        auto task = acquireInto(coordinator.acquire(Workload::textEmbedding, priority, source.token()), &waiting);
        drainEvents();
        // Confirms that the task is still waiting; without this, the later check could pass on a
        // request that had ended too early.
        EXPECT_FALSE(waiting.cancelled);
        source.cancel();
        drainEvents();
        EXPECT_TRUE(waiting.cancelled) << priority;
        // A cancelled waiter has to leave its line. If it stayed, a later release could hand the
        // permit to a task that is no longer there.
        EXPECT_EQ(coordinator.semaphore().waiterCount() + coordinator.semaphore().priorityWaiterCount(), 0u);
    }
    EXPECT_EQ(coordinator.activeWorkload(), Workload::visualEmbedding);
    holder.release();
    EXPECT_EQ(coordinator.semaphore().count(), 1);
}

TEST(ModelInferenceCoordinator, HandOverToTheNextWaiterSetsItsWorkload) {
    ModelInferenceCoordinator coordinator;
    auto holder = blockingWait(coordinator.acquire(Workload::textEmbedding, false));
    PermitProbe ordinary, priority;
    // The ordinary request queues first and the priority one second, so plain arrival order would
    // serve them the other way round from what is expected below.
    auto a = acquireInto(coordinator.acquire(Workload::textEmbedding, false, {}), &ordinary);
    auto b = acquireInto(coordinator.acquire(Workload::visualEmbedding, true, {}), &priority);
    drainEvents();
    holder.release();
    // The waiter resumes through the event loop, so its probe is filled only after draining.
    drainEvents();
    EXPECT_TRUE(priority.held.isHeld());
    EXPECT_FALSE(ordinary.held.isHeld());
    // The two waiters ask for different workloads, so a value left over from the previous holder
    // or taken from the wrong waiter would show here.
    EXPECT_EQ(coordinator.activeWorkload(), Workload::visualEmbedding);
    priority.held.release();
    drainEvents();
    EXPECT_TRUE(ordinary.held.isHeld());
    EXPECT_EQ(coordinator.activeWorkload(), Workload::textEmbedding);
    ordinary.held.release();
    EXPECT_EQ(coordinator.semaphore().count(), 1);
}

// Batch work holding the permit is asked to give way exactly while priority work waits for it.
TEST(ModelInferenceCoordinator, PriorityWaitingLastsAsLongAsAPriorityAcquireWaits) {
    ModelInferenceCoordinator coordinator;
    // Held through both halves of the test, so that each request below has to wait.
    auto batch = blockingWait(coordinator.acquire(Workload::visualEmbedding, false));
    PermitProbe ordinary, first, cancelled;
    auto a = acquireInto(coordinator.acquire(Workload::visualEmbedding, false, {}), &ordinary);
    drainEvents();
    EXPECT_FALSE(coordinator.priorityWaiting()) << "ordinary waiters do not interrupt";

    CancellationSource source;
    auto b = acquireInto(coordinator.acquire(Workload::textEmbedding, true, source.token()), &cancelled);
    drainEvents();
    EXPECT_TRUE(coordinator.priorityWaiting());
    // The priority flag must drop while the batch permit is still held, otherwise batch work would
    // keep giving way to a request that no longer exists.
    source.cancel();
    drainEvents();
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(coordinator.priorityWaiting()) << "a cancelled wait no longer interrupts";

    auto c = acquireInto(coordinator.acquire(Workload::textEmbedding, true, {}), &first);
    drainEvents();
    EXPECT_TRUE(coordinator.priorityWaiting());
    batch.release();
    drainEvents();
    EXPECT_TRUE(first.held.isHeld());
    EXPECT_FALSE(coordinator.priorityWaiting()) << "served, it waits no more";
    first.held.release();
    drainEvents();
    // The ordinary waiter queued before both priority requests is served last, but its place isn't
    // lost.
    EXPECT_TRUE(ordinary.held.isHeld());
    ordinary.held.release();
}

// Workers on their own threads take the permit over and over, in both lines, while another thread
// cancels their waits at random. At no moment may two of them hold it, and no permit may be lost.
TEST(ModelInferenceCoordinator, StressNeverTwoHolders) {
    // Every iteration ends in exactly one of two counters, acquired or cancelled, so 4 workers
    // with 400 iterations must add up to 1600. A wait that was lost would instead hang its worker.
    ModelInferenceCoordinator coordinator;
    constexpr int kWorkers = 4;
    constexpr int kIterations = 400;

    std::atomic<int> holders{0};
    std::atomic<int> maxHolders{0};
    std::atomic<int> acquired{0};
    std::atomic<int> cancelled{0};
    std::atomic<bool> stop{false};
    std::mutex sourcesMutex;
    // One slot per worker with the source of its current wait. The slots are null before a worker
    // starts and after it ends, and the mutex guards them because the canceller reads them from
    // another thread.
    std::vector<std::shared_ptr<CancellationSource>> current(kWorkers);

    std::thread canceller([&] {
        std::mt19937 rng(7);
        while (!stop) {
            {
                std::lock_guard lock(sourcesMutex);
                // May hit a wait before it starts, while it is queued or after it has been
                // granted. In the last case the iteration still counts as acquired.
                if (auto& source = current[rng() % kWorkers]) source->cancel();
            }
            // The pause of 200 to 499 microseconds leaves room for some acquires to succeed
            // between cancellations.
            std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 300));
        }
    });

    std::vector<std::unique_ptr<ActorThread>> threads;
    std::vector<QCoro::Task<>> runs;
    for (int w = 0; w < kWorkers; ++w) {
        threads.push_back(std::make_unique<ActorThread>(QStringLiteral("worker")));
        // The worker number is captured by value because the loop variable changes while earlier
        // workers are already running.
        runs.push_back(runOn(threads.back()->executor(), [&, w]() -> QCoro::Task<> {
            std::mt19937 rng(w);
            for (int i = 0; i < kIterations; ++i) {
                // A fresh source each time, since a cancelled one would make every later acquire
                // fail. Shared ownership keeps it alive for both the slot and this iteration.
                auto source = std::make_shared<CancellationSource>();
                {
                    std::lock_guard lock(sourcesMutex);
                    current[w] = source;
                }
                const auto workload = (rng() % 2) ? Workload::textEmbedding : Workload::visualEmbedding;
                try {
                    // About a third of the requests use the priority line, so both lines are
                    // contended.
                    auto permit = co_await coordinator.acquire(workload, rng() % 3 == 0, source->token());
                    const int now = ++holders;
                    int seen = maxHolders;
                    // Raises the maximum without losing another thread's higher value: a failed
                    // exchange reloads the current maximum into seen, and the loop stops once that
                    // is at least as large.
                    while (now > seen && !maxHolders.compare_exchange_weak(seen, now)) {}
                    if (coordinator.activeWorkload() != workload) maxHolders = 100; // another holder wrote it
                    std::this_thread::yield(); // widen the window in which a second holder would show
                    // Lowered while the permit is still held, as it is returned at the end of the
                    // try block. Counting down after the return could overlap with the next holder
                    // and report two.
                    --holders;
                    ++acquired;
                } catch (const CancellationError&) {
                    ++cancelled;
                }
            }
            std::lock_guard lock(sourcesMutex);
            current[w].reset();
        }));
    }
    // All workers finish before the canceller is told to stop, so cancellations continue for as
    // long as there are waits.
    for (auto& run : runs) blockingWait(std::move(run));
    stop = true;
    canceller.join();

    // One means that the permit was held and never by two at once; the value 100 set above on a
    // workload mismatch would fail here as well.
    EXPECT_EQ(maxHolders.load(), 1);
    EXPECT_EQ(acquired + cancelled, kWorkers * kIterations);
    EXPECT_GT(acquired.load(), 0);
    EXPECT_GT(cancelled.load(), 0) << "the cancellation paths were not exercised";
    // With every worker done, the permit is free, both lines are empty and no workload is left
    // marked as active.
    EXPECT_EQ(coordinator.semaphore().count(), 1);
    EXPECT_EQ(coordinator.semaphore().waiterCount() + coordinator.semaphore().priorityWaiterCount(), 0u);
    EXPECT_EQ(coordinator.activeWorkload(), std::nullopt);
}
