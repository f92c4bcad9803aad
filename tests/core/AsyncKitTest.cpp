/*
 * Exercises runOn and blockingWait: work goes to the main thread, an actor's thread or a pool, and
 * its value or exception travels back through the awaiting coroutine to the plain test function.
 * Counter joins an ActorThread with a Clock to show that calls on one actor interleave at an await
 * but never run at the same moment. A VirtualClock lets that test decide when the sleeping calls
 * go on.
 */
#include "core/ActorThread.h"
#include "core/AsyncKit.h"
#include "core/VirtualClock.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace glimmerdeck;
using namespace std::chrono_literals;

namespace {

// An actor whose one operation awaits in the middle, so a second call can run at that await.
class Counter {
public:
    explicit Counter(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}
    Executor executor() const { return m_thread.executor(); }

    // Reserves the next number, sleeps, then reports what it reserved and the count it then sees.
    QCoro::Task<std::pair<int, int>> reserve() {
        // The lambda uses this, so the Counter must outlive the returned task. Its code before and
        // after the sleep runs on the actor's thread, which is why m_count needs no lock.
        return runOn(executor(), [this]() -> QCoro::Task<std::pair<int, int>> {
            EXPECT_EQ(QThread::currentThread(), thread());
            // The number is copied before the await and m_count is read again after it. With two
            // overlapping calls, the first keeps 1 but then sees a count of 2.
            const int mine = ++m_count;
            co_await m_clock->sleep(10ms);
            EXPECT_EQ(QThread::currentThread(), thread()) << "resumed off the actor's thread";
            co_return std::pair{mine, m_count};
        });
    }

    QThread* thread() { return m_thread.thread(); }

private:
    ActorThread m_thread{QStringLiteral("counter")};
    std::shared_ptr<Clock> m_clock;
    int m_count = 0;
};

} // namespace

TEST(AsyncKit, RunOnDeliversOnTheIntendedThreadAndResumesTheCaller) {
    ActorThread actor(QStringLiteral("actor"));
    QThreadPool pool;
    struct Case {
        const char* name;
        Executor executor;
        QThread* expected; // nullptr: any thread but the main one
    };
    const std::vector<Case> cases = {
        {"main", Executor::mainThread(), QCoreApplication::instance()->thread()},
        {"actor", actor.executor(), actor.thread()},
        {"pool", Executor::pool(&pool), nullptr},
    };
    for (const auto& c : cases) {
        auto task = [&]() -> QCoro::Task<std::pair<QThread*, QThread*>> {
            // Two threads are recorded: the one the function ran on and, after the await, the one
            // this coroutine resumed on.
            QThread* ranOn = co_await runOn(c.executor, [] { return QThread::currentThread(); });
            co_return std::pair{ranOn, QThread::currentThread()};
        };
        const auto [ranOn, resumedOn] = blockingWait(task());
        if (c.expected) EXPECT_EQ(ranOn, c.expected) << c.name;
        else EXPECT_NE(ranOn, QCoreApplication::instance()->thread()) << c.name;
        EXPECT_EQ(resumedOn, QThread::currentThread()) << c.name << ": caller resumed on another thread";
    }
}

TEST(AsyncKit, RunOnRunsCoroutinesAndPropagatesErrors) {
    ActorThread actor(QStringLiteral("actor"));
    auto clock = Clock::system();
    // Captures live in the lambda object, not in the coroutine frame, so runOn has to keep the
    // lambda until the coroutine ends. If it did not, reading captured after the sleep would touch
    // freed memory instead of giving 41 + 1 = 42.
    const int value = blockingWait(runOn(actor.executor(), [clock, captured = 41]() -> QCoro::Task<int> {
        co_await clock->sleep(1ms);
        co_return captured + 1; // the capture must still be alive after the await
    }));
    EXPECT_EQ(value, 42);

    // This error comes from a plain function; the next one is thrown by a coroutine after it has
    // suspended. Both must reach the waiting caller.
    EXPECT_THROW(blockingWait(runOn(actor.executor(), []() -> int { throw GlimmerdeckError(QStringLiteral("boom")); })),
                 GlimmerdeckError);
    EXPECT_THROW(blockingWait(runOn(actor.executor(),
                               []() -> QCoro::Task<> {
                                   co_await Clock::system()->sleep(1ms);
                                   throw GlimmerdeckError(QStringLiteral("late boom"));
                               })),
                 GlimmerdeckError);
}

TEST(AsyncKit, ACoroutineOnAPoolThreadCanAwaitOtherExecutors) {
    // Pool threads run no event loop, so their coroutines must not wait for a queued resumption.
    ActorThread actor(QStringLiteral("actor"));
    QThreadPool pool;
    const auto [first, second] = blockingWait(runOn(Executor::pool(&pool), [&]() -> QCoro::Task<std::pair<QThread*, QThread*>> {
        auto hop = runOn(actor.executor(), [] { return QThread::currentThread(); });
        QThread* a = co_await std::move(hop);
        // The second hop starts from wherever the first one resumed, so awaiting has to work from
        // there as well.
        auto again = runOn(actor.executor(), [] { return QThread::currentThread(); });
        QThread* b = co_await std::move(again);
        co_return std::pair{a, b};
    }));
    EXPECT_EQ(first, actor.thread());
    EXPECT_EQ(second, actor.thread());
}

TEST(AsyncKit, RunOnAcceptsMoveOnlyFunctions) {
    auto owned = std::make_unique<int>(7);
    // A lambda that holds a unique_ptr cannot be copied, so storing it in something that needs
    // copies, such as std::function, would not compile.
    const int value = blockingWait(runOn(Executor::pool(), [p = std::move(owned)] { return *p * 2; }));
    EXPECT_EQ(value, 14);
}

TEST(AsyncKit, ActorCallThatAwaitsLetsASecondCallRunAndBothSeeConsistentState) {
    auto clock = std::make_shared<VirtualClock>();
    Counter counter(clock);
    auto both = [&]() -> QCoro::Task<std::vector<std::pair<int, int>>> {
        // QCoro tasks start when they are called, so both calls post their work to the actor here,
        // in this order, before anything is awaited.
        auto first = counter.reserve();
        auto second = counter.reserve();
        // Queued behind both calls, so it runs once both are asleep.
        auto wake = runOn(counter.executor(), [&] { clock->advance(10ms); });
        // Both sleeps began at virtual time 0 and are due at 10 ms, so the one advance wakes them
        // both.
        co_await std::move(wake);
        std::vector<std::pair<int, int>> results;
        results.push_back(co_await std::move(first));
        results.push_back(co_await std::move(second));
        co_return results;
    };
    const auto results = blockingWait(both());
    ASSERT_EQ(results.size(), 2u);
    // Each call got its own number; the first, resumed after the second ran, sees both reservations.
    EXPECT_EQ(results[0].first, 1);
    // The results are {1, 2} and {2, 2}: by the time either call resumes, both numbers have been
    // reserved.
    EXPECT_EQ(results[1].first, 2);
    EXPECT_EQ(results[0].second, 2) << "the second call did not run while the first was suspended";
    EXPECT_EQ(results[1].second, 2);
}

TEST(AsyncKit, WaitForRethrowsAndReturnsValuesWithoutDefaultConstructor) {
    // With no default constructor, the result cannot be created empty and assigned later;
    // blockingWait has to build it from the returned value.
    struct NoDefault {
        explicit NoDefault(int v) : value(v) {}
        int value;
    };
    auto make = []() -> QCoro::Task<NoDefault> { co_return NoDefault(3); };
    EXPECT_EQ(blockingWait(make()).value, 3);
    auto fail = []() -> QCoro::Task<int> {
        throw CancellationError();
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself and not be carried by the task.
        co_return 0;
    };
    EXPECT_THROW(blockingWait(fail()), CancellationError);
}
