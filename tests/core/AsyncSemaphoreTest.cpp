/*
 * Tests the two waiting lines of AsyncSemaphore, ordinary and priority, through bare wait and
 * signal calls and through Permit handles that give their permit back. The helpers run up to their
 * first suspension when called and note the outcome in a probe owned by the test, so the order of
 * calls is the order of arrival. After a signal, release or cancel, drainEvents lets the resumed
 * waiters run before the probes are checked. The stress test does the same from several threads at
 * once.
 */
#include "Acquired.h"
#include "DrainEvents.h"
#include "StressWorkers.h"

#include "core/AsyncKit.h"
#include "core/AsyncSemaphore.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <vector>

using namespace glimmerdeck;
using test::drainEvents;

namespace {

// What one waiter saw, filled in by the waiting coroutine.
struct Probe {
    bool acquired = false;
    bool cancelled = false;
    bool finished() const { return acquired || cancelled; }
};

// Turns the outcome of a wait into flags, so that a cancellation does not stay behind as an
// exception in the task. The probe must live until the wait has ended, because the coroutine
// writes through the pointer.
QCoro::Task<> waitInto(AsyncSemaphore* semaphore, bool priority, CancellationToken token, Probe* probe) {
    try {
        if (priority) co_await semaphore->waitPriority(token);
        else co_await semaphore->wait(token);
        probe->acquired = true;
    } catch (const CancellationError&) {
        probe->cancelled = true;
    }
}

using PermitProbe = test::Acquired<AsyncSemaphore::Permit>;

// Not a coroutine itself: it starts the acquire in the chosen line and hands that task to the
// shared helper, which stores the permit or the cancellation.
QCoro::Task<> acquireInto(AsyncSemaphore* semaphore, bool priority, CancellationToken token, PermitProbe* probe) {
    return test::acquireInto(priority ? semaphore->acquirePriority(token) : semaphore->acquire(token), probe);
}


} // namespace

TEST(AsyncSemaphore, PriorityWaiterIsServedBeforeAnOlderOrdinaryWaiter) {
    AsyncSemaphore semaphore(0);
    Probe ordinary, priority;
    // The count is 0, so both waits suspend. The ordinary one arrives first, which makes it the
    // older waiter.
    auto a = waitInto(&semaphore, false, {}, &ordinary);
    auto b = waitInto(&semaphore, true, {}, &priority);
    drainEvents();
    EXPECT_EQ(semaphore.waiterCount(), 1u);
    EXPECT_EQ(semaphore.priorityWaiterCount(), 1u);

    semaphore.signal();
    drainEvents();
    EXPECT_TRUE(priority.acquired);
    EXPECT_FALSE(ordinary.acquired);

    semaphore.signal();
    drainEvents();
    EXPECT_TRUE(ordinary.acquired);
    EXPECT_EQ(semaphore.count(), 0) << "permits are handed over, not counted";
}

TEST(AsyncSemaphore, EachLineIsServedOldestFirst) {
    AsyncSemaphore semaphore(0);
    // Sized up front because the coroutines keep pointers to the elements; growing the vector
    // later would move them.
    std::vector<Probe> probes(4);
    std::vector<QCoro::Task<>> tasks;
    for (auto& probe : probes) tasks.push_back(waitInto(&semaphore, false, {}, &probe));
    for (std::size_t served = 0; served < probes.size(); ++served) {
        semaphore.signal();
        drainEvents();
        // After each signal, exactly the waiters up to index served have a permit. With served at
        // 1, the first two are true and the last two false.
        for (std::size_t i = 0; i < probes.size(); ++i) EXPECT_EQ(probes[i].acquired, i <= served) << i;
    }
}

TEST(AsyncSemaphore, SignalsBeyondTheWaitsRaiseTheCount) {
    AsyncSemaphore semaphore(1);
    // Nobody is waiting, so the signal is stored: 1 + 1 = 2. The two waits below then bring the
    // count down to 0.
    semaphore.signal();
    EXPECT_EQ(semaphore.count(), 2);
    Probe first, second;
    auto a = waitInto(&semaphore, false, {}, &first);
    auto b = waitInto(&semaphore, true, {}, &second);
    EXPECT_TRUE(first.acquired) << "a free permit is taken without suspending";
    EXPECT_TRUE(second.acquired);
    EXPECT_EQ(semaphore.count(), 0);
}

TEST(AsyncSemaphore, CancelledWaitersLeaveTheirLineWithoutAPermit) {
    struct Case {
        const char* name;
        bool priority;
    };
    for (const Case c : {Case{"ordinary", false}, Case{"priority", true}}) {
        AsyncSemaphore semaphore(0);
        CancellationSource source;
        Probe other, cancelled, later;
        // One waiter goes into the opposite line and two into the line under test; the first of
        // those two is cancelled while it is queued.
        auto a = waitInto(&semaphore, !c.priority, {}, &other);
        auto b = waitInto(&semaphore, c.priority, source.token(), &cancelled);
        auto d = waitInto(&semaphore, c.priority, {}, &later);
        source.cancel();
        drainEvents();
        EXPECT_TRUE(cancelled.cancelled) << c.name;
        // Cancelling must not create a permit, and of the three waiters two must remain.
        EXPECT_EQ(semaphore.count(), 0) << c.name;
        EXPECT_EQ(semaphore.waiterCount() + semaphore.priorityWaiterCount(), 2u) << c.name;

        // The next permit goes to the next waiter of the same line for priority, else by line order.
        semaphore.signal();
        drainEvents();
        // The one priority waiter left is later in the priority round and other in the ordinary
        // round, so it is the one served first in both.
        if (c.priority) {
            EXPECT_TRUE(later.acquired) << c.name;
            EXPECT_FALSE(other.acquired) << c.name;
        } else {
            EXPECT_TRUE(other.acquired) << c.name << ": the priority waiter comes first";
            EXPECT_FALSE(later.acquired) << c.name;
        }
        semaphore.signal();
        drainEvents();
        EXPECT_TRUE(other.acquired && later.acquired) << c.name;
        EXPECT_EQ(semaphore.count(), 0) << c.name;
    }
}

TEST(AsyncSemaphore, WaiterAlreadyCancelledIsNeverQueuedButUsesUpItsId) {
    AsyncSemaphore semaphore(0);
    CancellationSource source;
    source.cancel();
    Probe probe;
    auto task = waitInto(&semaphore, true, source.token(), &probe);
    EXPECT_TRUE(probe.cancelled) << "fails at once, without an event loop turn";
    EXPECT_EQ(semaphore.priorityWaiterCount(), 0u);
    // Ids start at 0, and the cancelled waiter used that one, so the next is 1.
    EXPECT_EQ(semaphore.nextPriorityWaiterID(), 1u);
    semaphore.signal();
    // A leftover waiter would have swallowed this signal and kept the count at 0.
    EXPECT_EQ(semaphore.count(), 1);
}

TEST(AsyncSemaphore, CancelPriorityWaiterById) {
    AsyncSemaphore semaphore(0);
    Probe first, second, ordinary;
    auto a = waitInto(&semaphore, true, {}, &first);   // id 0
    auto b = waitInto(&semaphore, true, {}, &second);  // id 1
    auto c = waitInto(&semaphore, false, {}, &ordinary);
    // Ids are given to priority waiters in order of arrival; the ordinary waiter has none and
    // cannot be reached this way.
    semaphore.cancelPriorityWaiter(0);
    semaphore.cancelPriorityWaiter(7); // unknown: nothing happens
    drainEvents();
    EXPECT_TRUE(first.cancelled);
    EXPECT_FALSE(second.finished());
    EXPECT_EQ(semaphore.waiterCount(), 1u);
    semaphore.signal();
    drainEvents();
    EXPECT_TRUE(second.acquired);
    EXPECT_FALSE(ordinary.finished());
    // The id is no longer in the line, so the next signal must still reach the ordinary waiter.
    semaphore.cancelPriorityWaiter(1); // already served: nothing happens
    semaphore.signal();
    drainEvents();
    EXPECT_TRUE(ordinary.acquired);
}

TEST(AsyncSemaphorePermit, GoesBackExactlyOnce) {
    AsyncSemaphore semaphore(1);
    {
        auto permit = blockingWait(semaphore.acquire());
        EXPECT_TRUE(permit.isHeld());
        EXPECT_EQ(semaphore.count(), 0);

        auto moved = std::move(permit);
        EXPECT_FALSE(permit.isHeld()); // NOLINT(bugprone-use-after-move): moved-from state is specified
        permit.release();              // a permit that holds nothing gives nothing back
        EXPECT_EQ(semaphore.count(), 0);

        // The second release must do nothing. If it signalled again, the count would be 2 and two
        // holders could share a single permit.
        moved.release();
        moved.release();
        EXPECT_FALSE(moved.isHeld());
        EXPECT_EQ(semaphore.count(), 1);
    } // destructors after release: nothing more
    EXPECT_EQ(semaphore.count(), 1);

    { auto dropped = blockingWait(semaphore.acquirePriority()); }
    EXPECT_EQ(semaphore.count(), 1) << "a dropped permit is returned";

    // Move-assigning over a held permit returns the old one first.
    AsyncSemaphore other(1);
    // The one permit of semaphore is taken here, so its count is 0. The assignment below brings it
    // back to 1 and lowers the count of other from 1 to 0.
    auto first = blockingWait(semaphore.acquire());
    first = blockingWait(other.acquire());
    EXPECT_EQ(semaphore.count(), 1);
    EXPECT_EQ(other.count(), 0);
    first.release();
    EXPECT_EQ(other.count(), 1);
}

TEST(AsyncSemaphorePermit, TwoPermitsLetTwoThroughAndQueueTheRestInArrivalOrder) {
    AsyncSemaphore semaphore(2);
    std::vector<PermitProbe> probes(4);
    std::vector<QCoro::Task<>> tasks;
    // The first two calls take the count from 2 to 0 and the other two queue.
    for (auto& probe : probes) tasks.push_back(acquireInto(&semaphore, false, {}, &probe));
    auto held = [&] {
        std::vector<bool> result;
        for (const auto& probe : probes) result.push_back(probe.held.isHeld());
        return result;
    };
    EXPECT_EQ(held(), (std::vector<bool>{true, true, false, false})) << "free permits are taken without suspending";
    EXPECT_EQ(semaphore.waiterCount(), 2u);

    // The second holder releases first, to show that the permit goes to the oldest waiter, probe
    // 2, whichever holder gives it up.
    probes[1].held.release();
    drainEvents();
    EXPECT_EQ(held(), (std::vector<bool>{true, false, true, false}));
    probes[0].held.release();
    drainEvents();
    EXPECT_EQ(held(), (std::vector<bool>{false, false, true, true}));
    // The line is empty now, so these two releases raise the count from 0 to 2.
    probes[2].held.release();
    probes[3].held.release();
    EXPECT_EQ(semaphore.count(), 2);
    EXPECT_EQ(semaphore.waiterCount(), 0u);
}

TEST(AsyncSemaphorePermit, ACancelledQueuedAcquireHoldsNothingAndLosesNoPermit) {
    AsyncSemaphore semaphore(1);
    auto holder = blockingWait(semaphore.acquire());
    for (bool priority : {false, true}) {
        CancellationSource source;
        PermitProbe waiting, behind;
        // The holder has the only permit, so both acquires queue. The one that will be cancelled
        // stands ahead of the other in each round.
        auto a = acquireInto(&semaphore, priority, source.token(), &waiting);
        auto b = acquireInto(&semaphore, false, {}, &behind);
        source.cancel();
        drainEvents();
        EXPECT_TRUE(waiting.cancelled) << priority;
        EXPECT_FALSE(waiting.held.isHeld()) << priority;
        holder.release();
        drainEvents();
        EXPECT_TRUE(behind.held.isHeld()) << priority << ": the permit went to the next waiter";
        // Moving the permit back into holder sets up the next round. Otherwise it would return to
        // the semaphore when behind is destroyed, and the next acquire would succeed at once and
        // not queue.
        holder = std::move(behind.held);
    }
    holder.release();
    EXPECT_EQ(semaphore.count(), 1);
    EXPECT_EQ(semaphore.waiterCount() + semaphore.priorityWaiterCount(), 0u);
}

// Workers on the main thread and on threads with event loops take the one permit over and over, in
// both lines, holding it across an await, while their waits are cancelled at random by themselves
// and by each other. Never may two hold it, and every wait must come back.
TEST(AsyncSemaphoreStress, OnePermitNeverHasTwoHoldersAndNoWaiterIsLost) {
    constexpr int kIterations = 1000;
    AsyncSemaphore semaphore(1);
    test::StressWorkers workers(4);
    std::atomic<int> holders{0}, overlaps{0}, acquired{0};
    const int cancelled = workers.contend(
        kIterations, 1000,
        [&](std::mt19937& rng, CancellationToken token) {
            // About one acquire in three uses the priority line, so both lines are under load
            // together.
            return rng() % 3 == 0 ? semaphore.acquirePriority(token) : semaphore.acquire(token);
        },
        [&](int w, AsyncSemaphore::Permit&) -> QCoro::Task<> {
            // The increment and its result are one atomic step, so any value but 1 means that
            // another holder is inside. Overlaps are counted here and checked once the workers
            // have finished.
            if (++holders != 1) ++overlaps;
            // Suspending while holding the permit gives other coroutines on the same thread a
            // chance to run. Without it, two holders on one thread could never overlap.
            co_await workers.yield(w);
            --holders;
            ++acquired;
        });
    EXPECT_EQ(overlaps.load(), 0);
    // Each attempt must end as either acquired or cancelled, so a total that falls short means
    // that an outcome went missing.
    EXPECT_EQ(acquired + cancelled, workers.count() * kIterations);
    EXPECT_GT(acquired.load(), 0);
    EXPECT_GT(cancelled, 0) << "the cancellation paths were not exercised";
    // A count of 0 would mean a lost permit, and 2 a permit given back twice.
    EXPECT_EQ(semaphore.count(), 1);
    EXPECT_EQ(semaphore.waiterCount() + semaphore.priorityWaiterCount(), 0u);
}
