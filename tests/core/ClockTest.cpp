/*
 * Tests sleeping, deadlines and cancellation on two clocks: VirtualClock, whose time moves when a
 * test advances it, and SystemClock, which follows real time. The virtual tests start sleeping
 * coroutines, advance the clock and check who woke and at what time. Sleepers that fall due run
 * before advance returns, so the results can be read straight after it. Behaviour that both clocks
 * share is checked in a loop over the two.
 */
#include "core/AsyncKit.h"
#include "core/ActorThread.h"
#include "core/SystemClock.h"
#include "core/VirtualClock.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace glimmerdeck;
using namespace std::chrono_literals;

namespace {
// Holds references to the clock and the log across the sleep, so both must outlive the task. It
// notes the time seen on waking, which shows whether the clock stood at the deadline or had
// already moved past it.
QCoro::Task<> sleepThenRecord(VirtualClock& clock, Nanoseconds d, int id, std::vector<std::pair<int, Nanoseconds>>& log) {
    co_await clock.sleep(d);
    log.emplace_back(id, clock.continuousNow());
}
} // namespace

TEST(VirtualClock, WakesSleepersInDueOrderEachAtItsDeadline) {
    VirtualClock clock;
    std::vector<std::pair<int, Nanoseconds>> log;
    // Started out of order; two share a deadline and must wake in the order they slept.
    auto a = sleepThenRecord(clock, 30s, 1, log);
    auto b = sleepThenRecord(clock, 10s, 2, log);
    auto c = sleepThenRecord(clock, 20s, 3, log);
    auto d = sleepThenRecord(clock, 10s, 4, log);
    EXPECT_EQ(clock.sleeperCount(), 4u);
    EXPECT_EQ(clock.nextWakeTime(), std::optional<Nanoseconds>(10s));

    clock.advance(5s);
    EXPECT_TRUE(log.empty());
    // Goes from 5 s to 25 s, past the deadlines at 10, 10 and 20 s. Each sleeper must see its own
    // deadline as the current time, not the 25 s at which the advance ends.
    clock.advance(20s);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], std::pair(2, Nanoseconds(10s)));
    EXPECT_EQ(log[1], std::pair(4, Nanoseconds(10s)));
    EXPECT_EQ(log[2], std::pair(3, Nanoseconds(20s)));
    EXPECT_EQ(clock.continuousNow(), 25s);
    EXPECT_EQ(clock.nextWakeTime(), std::optional<Nanoseconds>(30s));
    // Reaches 30 s exactly, which shows that a sleep due at the very end of an advance is woken by
    // it.
    clock.advance(5s);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3], std::pair(1, Nanoseconds(30s)));
    EXPECT_EQ(clock.nextWakeTime(), std::nullopt);
}

TEST(VirtualClock, ASleepStartedByAWokenSleeperInsideTheSpanWakesInTheSameAdvance) {
    VirtualClock clock;
    std::vector<Nanoseconds> wakes;
    // The coroutine uses the captures of this lambda object after each sleep, so loop has to stay
    // in scope while it runs.
    auto loop = [&]() -> QCoro::Task<> {
        for (int i = 0; i < 3; ++i) {
            co_await clock.sleep(10s);
            wakes.push_back(clock.continuousNow());
        }
    };
    auto running = loop();
    // Each new sleep counts from the moment of waking: 10, 20, then 30 s. Counted from the end of
    // the advance, the second sleep would be due at 45 s and would not wake.
    clock.advance(35s);
    EXPECT_EQ(wakes, (std::vector<Nanoseconds>{10s, 20s, 30s}));
}

TEST(VirtualClock, ADeadlineReadBeforeTheClockMovedStillHolds) {
    VirtualClock clock;
    const Nanoseconds due = clock.continuousNow() + 5s;
    clock.advance(3s); // between reading the clock and starting the sleep
    std::vector<Nanoseconds> wakes;
    auto sleeper = [&]() -> QCoro::Task<> {
        // The deadline is 5 s and the clock stands at 3 s, so an advance of 2 s is enough. A sleep
        // of 5 s started here would be due at 8 s.
        co_await clock.sleepUntil(due);
        wakes.push_back(clock.continuousNow());
    };
    auto running = sleeper();
    EXPECT_EQ(clock.sleeperCount(), 1u);
    clock.advance(2s);
    EXPECT_EQ(wakes, std::vector<Nanoseconds>{5s});
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST(Clock, ADeadlineThatHasPassedDoesNotSuspend) {
    auto virtualClock = std::make_shared<VirtualClock>();
    virtualClock->advance(10s);
    std::vector<std::pair<const char*, std::shared_ptr<Clock>>> clocks = {{"virtual", virtualClock},
                                                                         {"system", std::make_shared<SystemClock>()}};
    for (auto& [name, clock] : clocks) {
        // Zero makes the deadline equal to the current time, which already counts as passed. One
        // hour before 10 s is a negative time on the virtual clock, and that has to work too.
        for (const Nanoseconds before : {Nanoseconds::zero(), Nanoseconds(1h)}) {
            auto sleeping = clock->sleepUntil(clock->continuousNow() - before);
            EXPECT_TRUE(sleeping.isReady()) << name << ", " << before.count() << " ns ago";
        }
    }
    EXPECT_EQ(virtualClock->sleeperCount(), 0u);
}

TEST(VirtualClock, MachineSleepAdvancesContinuousTimeButNotUptime) {
    VirtualClock clock;
    clock.advance(10s);
    clock.advanceWhileAsleep(60s);
    // Continuous time is 10 + 60 = 70 s, while uptime leaves out the 60 s asleep. Wall time
    // includes them, hence the 70 at the end of the expected value.
    EXPECT_EQ(clock.continuousNow(), 70s);
    EXPECT_EQ(clock.uptimeNow(), 10s);
    EXPECT_EQ(clock.wallNow().toSecsSinceEpoch(), 1'700'000'070);
}

TEST(Clock, CancellationReachesASleepingCoroutine) {
    // Virtual and real clocks alike; cancelled from another thread while the coroutine sleeps.
    std::vector<std::pair<const char*, std::shared_ptr<Clock>>> clocks = {
        {"virtual", std::make_shared<VirtualClock>()}, {"system", std::make_shared<SystemClock>()}};
    for (auto& [name, clock] : clocks) {
        CancellationSource source;
        bool threw = false;
        auto sleeper = [&]() -> QCoro::Task<> {
            try {
                co_await clock->sleep(3600s, source.token());
            } catch (const CancellationError&) {
                threw = true;
            }
        };
        QElapsedTimer elapsed;
        elapsed.start();
        std::thread canceller([&] {
            // The pause gives the coroutine time to fall asleep, so that the cancellation meets a
            // sleep in progress and not a token cancelled beforehand.
            std::this_thread::sleep_for(20ms);
            source.cancel();
        });
        blockingWait(sleeper());
        // Joined before source and the thread object go out of scope; destroying a thread that can
        // still be joined ends the process.
        canceller.join();
        EXPECT_TRUE(threw) << name;
        // The limit of 10 s is generous for a slow machine, yet far below the 3600 s of the full
        // sleep.
        EXPECT_LT(elapsed.elapsed(), 10'000) << name << ": the sleep did not end at cancellation";
    }
}

TEST(Clock, AnAlreadyCancelledTokenThrowsWithoutSleeping) {
    CancellationSource source;
    source.cancel();
    VirtualClock clock;
    EXPECT_THROW(blockingWait(clock.sleep(1s, source.token())), CancellationError);
    // The token is checked before the sleeper is registered, so nothing is left behind in the
    // clock.
    EXPECT_EQ(clock.sleeperCount(), 0u);
    EXPECT_THROW(blockingWait(SystemClock().sleep(1h, source.token())), CancellationError);
}

TEST(SystemClock, SleepWakesOnTheSleepersThreadAfterTheDuration) {
    SystemClock clock;
    ActorThread actor(QStringLiteral("sleeper"));
    QElapsedTimer elapsed;
    elapsed.start();
    // The coroutine starts on the actor's thread and must wake there too, although the test thread
    // is the one waiting for the result.
    QThread* resumedOn = blockingWait(runOn(actor.executor(), [&]() -> QCoro::Task<QThread*> {
        co_await clock.sleep(30ms);
        co_return QThread::currentThread();
    }));
    // Only a lower bound is checked, since a busy machine may wake the sleeper late.
    EXPECT_GE(elapsed.elapsed(), 30);
    EXPECT_EQ(resumedOn, actor.thread());
    EXPECT_GE(clock.continuousNow(), clock.uptimeNow());
}

TEST(SystemClock, SleepUntilWakesAtTheDeadline) {
    SystemClock clock;
    const Nanoseconds due = clock.continuousNow() + 30ms;
    blockingWait(clock.sleepUntil(due));
    // The same clock that set the deadline is read again, so waking even slightly early would
    // fail.
    EXPECT_GE(clock.continuousNow(), due);
}
