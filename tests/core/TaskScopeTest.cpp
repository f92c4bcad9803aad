/*
 * Checks the lifetime rules of a scope that owns running coroutines: join() waits until none is
 * left, destruction cancels them and waits, and cancelling reaches tasks already running as well
 * as later ones. Gates and latches hold a task at a known point, and drainEvents() or
 * blockingWait() then lets it go on. Owners keep the scope as their last member, so it is
 * destroyed first and its tasks can still use the members declared before it. Two tests count
 * failed checks through a recorder and are skipped in builds without those checks.
 */
#include "AssertionRecorder.h"
#include "DrainEvents.h"

#include "core/ActorThread.h"
#include "core/AsyncKit.h"
#include "core/TaskHandle.h"
#include "core/TaskScope.h"
#include "support/TestGate.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <vector>

using namespace glimmerdeck;
using test::drainEvents;
using test::TestGate;

namespace {


// An actor-like owner: its tasks write to its state after their waits, so a task that outlived it
// would write to freed memory (caught under ASan). What they wrote is copied outside as well. The
// scope is its last member.
struct Owner {
    explicit Owner(std::vector<int>* outside) : outside(outside) {}
    // Writes to the owner first, which is the access that must still be valid, then to the copy a
    // test can read after the owner is gone.
    void note(int value) {
        state.push_back(value);
        outside->push_back(value);
    }

    // Not owned; must outlive the owner, since tasks still write through it during the owner's
    // destruction.
    std::vector<int>* outside;
    std::vector<int> state;
    // Members are destroyed in reverse order, so the wait in this destructor ends before the state
    // vector is freed.
    TaskScope tasks;
};

} // namespace

TEST(TaskScope, JoinWaitsForEveryTaskIncludingOnesSpawnedMeanwhile) {
    TaskScope scope;
    TestGate first, second;
    std::vector<int> order;
    // The body uses its captures after the wait, so spawn() has to keep the lambda alive until the
    // task ends.
    scope.spawn([&](CancellationToken) -> QCoro::Task<> {
        co_await first.pass();
        order.push_back(1);
        scope.spawn([&](CancellationToken) -> QCoro::Task<> {
            co_await second.pass();
            order.push_back(2);
        });
    });
    EXPECT_EQ(scope.activeCount(), 1u);
    bool joined = false;
    auto join = [&]() -> QCoro::Task<> {
        co_await scope.join();
        joined = true;
    };
    auto joining = join();
    first.open();
    drainEvents();
    // Still 1, but for another task: the first has ended and the one it spawned is now waiting at
    // the second gate.
    EXPECT_EQ(scope.activeCount(), 1u);
    EXPECT_FALSE(joined) << "the task spawned while joining is waited for too";
    second.open();
    drainEvents();
    EXPECT_TRUE(joined);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(scope.activeCount(), 0u);
    blockingWait(scope.join()); // nothing running: returns at once
}

TEST(TaskScope, DestroyingTheOwnerCancelsItsSuspendedTasksAndWaitsForThem) {
    struct Case {
        const char* name;
        // Spawns a task that waits on something and then writes to the owner.
        std::function<void(Owner&, TestGate&, std::latch&)> spawn;
        // What the tasks must have written by the time the owner is destroyed.
        std::vector<int> written;
    };
    const std::vector<Case> cases = {
        {"a cancellable wait",
         [](Owner& owner, TestGate& gate, std::latch&) {
             owner.tasks.spawn([&owner, &gate](CancellationToken token) -> QCoro::Task<> {
                 try {
                     co_await gate.pass(token);
                 } catch (const CancellationError&) {
                     // Writing after the cancelled wait is the risky moment: it happens while the
                     // owner is already being destroyed.
                     owner.note(-1);
                     throw;
                 }
                 // Not reached here, as the test does not open the gate; a 1 in the result would
                 // mean the wait ended without being cancelled.
                 owner.note(1);
             });
         },
         {-1}},
        {"pool work that cannot be cancelled",
         [](Owner& owner, TestGate&, std::latch& latch) {
             owner.tasks.spawn([&owner, &latch](CancellationToken) -> QCoro::Task<> {
                 // The latch blocks a pool thread and knows nothing of the token, so cancelling
                 // cannot cut this short; the destructor has to wait until the latch is released.
                 co_await runOn(Executor::pool(), [&latch] { latch.wait(); });
                 owner.note(2);
             });
         },
         {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestGate gate;
        std::latch latch(1);
        std::vector<int> written;
        auto owner = std::make_unique<Owner>(&written);
        c.spawn(*owner, gate, latch);
        // Proves that the task is suspended and not already finished, otherwise the destructor
        // would have nothing to wait for.
        ASSERT_EQ(owner->tasks.activeCount(), 1u);
        // Runs inside the destructor's wait, which keeps this thread's event loop going.
        QMetaObject::invokeMethod(qApp, [&latch] { latch.count_down(); }, Qt::QueuedConnection);
        owner.reset();
        // Read from the outside copy, because the owner and its state no longer exist.
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(gate.waiterCount(), 0u);
    }
}

TEST(TaskScope, AnActorsScopeIsDestroyedBeforeItsThreadAndItsTasksEndThere) {
    struct Actor {
        std::vector<QThread*>* resumedOn;
        std::vector<int> state;
        ActorThread thread{QStringLiteral("actor")};
        TaskScope tasks; // last: destroyed first, while the thread still runs
    };
    std::vector<QThread*> resumedOn;
    TestGate gate;
    // Only the first member is given; the others use their defaults. Building an aggregate this
    // way needs C++20.
    auto actor = std::make_unique<Actor>(&resumedOn);
    // Fetched now because the actor is gone when it is compared; afterwards the pointer is only
    // compared, not followed.
    QThread* const actorThread = actor->thread.thread();
    // The spawn runs on the actor's thread, since a scope takes tasks from one thread only and the
    // task should resume there.
    blockingWait(runOn(actor->thread.executor(), [&gate, a = actor.get()] {
        a->tasks.spawn([&gate, a](CancellationToken token) -> QCoro::Task<> {
            try {
                co_await gate.pass(token);
            } catch (const CancellationError&) {
                a->state.push_back(1);
                a->resumedOn->push_back(QThread::currentThread());
            }
        });
    }));
    EXPECT_EQ(actor->tasks.activeCount(), 1u);
    // Returns only after the task has ended on the actor's thread, so the vector can be read here
    // without a lock.
    actor.reset(); // from the main thread
    EXPECT_EQ(resumedOn, std::vector<QThread*>{actorThread});
}

TEST(TaskScope, CancelReachesRunningAndLaterTasks) {
    TaskScope scope;
    TestGate gate;
    std::vector<bool> cancelledAtStart;
    int cancelledWaits = 0;
    auto spawnOne = [&] {
        scope.spawn([&](CancellationToken token) -> QCoro::Task<> {
            // Recorded before the wait, so it shows that a task spawned into a cancelled scope
            // still starts its body, with a token that is already cancelled.
            cancelledAtStart.push_back(token.isCancelled());
            try {
                co_await gate.pass(token);
            } catch (const CancellationError&) {
                ++cancelledWaits;
                throw; // taken as an ordinary end
            }
        });
    };
    spawnOne();
    EXPECT_FALSE(scope.token().isCancelled());
    scope.cancel();
    EXPECT_TRUE(scope.token().isCancelled());
    spawnOne();
    blockingWait(scope.join());
    EXPECT_EQ(cancelledAtStart, (std::vector<bool>{false, true}));
    // The first task is cancelled while waiting, the second as soon as it asks to pass the gate.
    EXPECT_EQ(cancelledWaits, 2);
    EXPECT_EQ(scope.activeCount(), 0u);
}

TEST(TaskScope, AnErrorEscapingATaskFailsACheckAndIsNotLostSilently) {
    if (!test::AssertionRecorder::checksEnabled()) GTEST_SKIP() << "needs a build with GLIMMERDECK_CHECKS";
    test::AssertionRecorder recorder;
    TaskScope scope;
    scope.spawn([](CancellationToken) -> QCoro::Task<> {
        // The trip to the pool suspends the task, so the error is thrown after spawn() has
        // returned and has no caller to reach.
        co_await runOn(Executor::pool(), [] {});
        throw GlimmerdeckError(QStringLiteral("unexpected"));
    });
    blockingWait(scope.join());
    EXPECT_EQ(recorder.count(), 1);
    EXPECT_EQ(scope.activeCount(), 0u) << "the task still counts as ended";
}

TEST(TaskScope, SpawningFromASecondThreadFailsACheck) {
    if (!test::AssertionRecorder::checksEnabled()) GTEST_SKIP() << "needs a build with GLIMMERDECK_CHECKS";
    test::AssertionRecorder recorder;
    TaskScope scope;
    auto empty = [](CancellationToken) -> QCoro::Task<> { co_return; };
    // The first spawn, from the main thread, is accepted; the one from the other thread below
    // raises the count from 0 to 1.
    scope.spawn(empty);
    EXPECT_EQ(recorder.count(), 0);
    ActorThread other(QStringLiteral("other"));
    // Waited for before the count is read, so the two threads do not use the scope at the same
    // time.
    blockingWait(runOn(other.executor(), [&] { scope.spawn(empty); }));
    EXPECT_EQ(recorder.count(), 1);
}

TEST(TaskScope, AHandleSpawnedIntoItStartsOnTheNextTurnAndIsCancelledWithIt) {
    TaskScope scope;
    std::vector<int> order;
    auto body = [&](CancellationToken token) -> QCoro::Task<> {
        order.push_back(1);
        // Lives inside the coroutine, where nothing opens it, so cancellation is the only way past
        // the wait.
        TestGate never;
        try {
            co_await never.pass(token);
        } catch (const CancellationError&) {
            order.push_back(2);
        }
    };
    const std::shared_ptr<TaskHandle> task = TaskHandle::spawn(scope, body);
    order.push_back(0); // the spawner runs on before the body starts
    drainEvents();
    // 0 comes from the spawner and 1 from the body's start; the 2 follows only when the cancelled
    // wait is resumed.
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    EXPECT_FALSE(task->isFinished());
    scope.cancel();
    drainEvents();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(task->isFinished());

    // Spawned into a cancelled scope: ends without running its body.
    const std::shared_ptr<TaskHandle> late = TaskHandle::spawn(scope, body);
    drainEvents();
    EXPECT_TRUE(late->isFinished());
    // The size stays at 3: had the late body started, it would have added another 1.
    EXPECT_EQ(order.size(), 3u);
}
