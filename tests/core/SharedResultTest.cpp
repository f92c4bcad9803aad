/*
 * Checks a result that is produced once and awaited by any number of coroutines, each with its own
 * cancellation token. The single-threaded tests join first, then set a value or error, and call
 * drainEvents() to let the waiting coroutines resume; what they saw before and after that call is
 * the point of most checks. The threaded tests add resumption on the joiner's own thread and
 * random races between joining, producing and cancelling. joinerCount() serves throughout to tell
 * how many coroutines are still queued.
 */
#include "DrainEvents.h"
#include "StressWorkers.h"

#include "core/ActorThread.h"
#include "core/AsyncKit.h"
#include "core/SharedResult.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <type_traits>
#include <vector>

using namespace glimmerdeck;
using test::drainEvents;

namespace {

// What one joiner saw.
struct Joined {
    enum class Kind { pending, value, error, cancelled };
    // Stays pending until the await has returned or thrown, so a test can tell a suspended joiner
    // from a finished one.
    Kind kind = Kind::pending;
    int value = 0;
    QString error;
};

// Awaits the result and turns the outcome into data, so a test can compare it instead of catching
// exceptions. Both pointers are used after the wait, so what they point to must outlive the task.
template <typename Result> QCoro::Task<> joinInto(Result* result, CancellationToken token, Joined* joined) {
    try {
        // Awaiting a void result yields nothing to assign, so that branch must not be compiled for
        // it.
        if constexpr (std::is_same_v<Result, SharedResult<void>>) {
            co_await result->result(token);
        } else {
            joined->value = co_await result->result(token);
        }
        joined->kind = Joined::Kind::value;
    } catch (const CancellationError&) {
        joined->kind = Joined::Kind::cancelled;
    } catch (const GlimmerdeckError& error) {
        joined->kind = Joined::Kind::error;
        joined->error = error.description();
    }
}


} // namespace

TEST(SharedResult, EveryJoinerGetsTheOneValueAndLaterResultsAreIgnored) {
    SharedResult<std::vector<int>> result;
    EXPECT_FALSE(result.isFinished());
    std::vector<int> first, second;
    // The captures live in the lambda object and not in the coroutine, so the lambda has to stay
    // alive until both joins have ended. A QCoro task runs at once up to its first suspension,
    // which is why both joiners are counted right after the calls.
    auto join = [&](std::vector<int>* into) -> QCoro::Task<> { *into = co_await result.result(); };
    auto a = join(&first);
    auto b = join(&second);
    EXPECT_EQ(result.joinerCount(), 2u);

    result.setValue(std::vector<int>{1, 2});
    EXPECT_TRUE(first.empty()) << "joiners are never resumed inside setValue()";
    result.setValue(std::vector<int>{9});
    result.setError(std::make_exception_ptr(GlimmerdeckError(QStringLiteral("late"))));
    drainEvents();
    EXPECT_EQ(first, (std::vector<int>{1, 2}));
    // Both joiners hold the full vector, so the first to resume must not have moved the value out
    // of the result.
    EXPECT_EQ(second, (std::vector<int>{1, 2}));
    EXPECT_TRUE(result.isFinished());
    EXPECT_EQ(result.joinerCount(), 0u);
    // A joiner that comes late takes the result at once, even with a cancelled token.
    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_EQ(blockingWait(result.result(cancelled.token())), (std::vector<int>{1, 2}));
}

TEST(SharedResult, EveryJoinerGetsTheOneError) {
    SharedResult<int> result;
    Joined a, b;
    // This joiner queues before the error is set and the second joins after it, so both the
    // waiting path and the finished path must deliver the error.
    auto ta = joinInto(&result, {}, &a);
    result.setError(std::make_exception_ptr(GlimmerdeckError(QStringLiteral("load failed"))));
    result.setValue(3);
    auto tb = joinInto(&result, {}, &b);
    drainEvents();
    for (const Joined* joined : {&a, &b}) {
        EXPECT_EQ(joined->kind, Joined::Kind::error);
        EXPECT_EQ(joined->error, QStringLiteral("load failed"));
    }
}

TEST(SharedResult, ACancelledJoinerLeavesAloneAndTheOthersStillGetTheResult) {
    SharedResult<void> result;
    CancellationSource source, early;
    early.cancel();
    Joined leaving, staying, neverQueued;
    auto a = joinInto(&result, source.token(), &leaving);
    auto b = joinInto(&result, {}, &staying);
    auto c = joinInto(&result, early.token(), &neverQueued);
    EXPECT_EQ(neverQueued.kind, Joined::Kind::cancelled) << "fails at once, without an event loop turn";
    // Three joined but two are queued: the one with the already cancelled token was turned away.
    // The count drops to 1 once the cancelled joiner has left.
    EXPECT_EQ(result.joinerCount(), 2u);
    source.cancel();
    EXPECT_EQ(leaving.kind, Joined::Kind::pending) << "never resumed inside the cancel callback";
    drainEvents();
    EXPECT_EQ(leaving.kind, Joined::Kind::cancelled);
    EXPECT_EQ(staying.kind, Joined::Kind::pending);
    EXPECT_EQ(result.joinerCount(), 1u);
    result.setValue();
    drainEvents();
    EXPECT_EQ(staying.kind, Joined::Kind::value);
}

TEST(SharedResult, JoinersResumeOnTheirOwnThreads) {
    SharedResult<int> result;
    ActorThread actor(QStringLiteral("joiner"));
    auto onActor = runOn(actor.executor(), [&]() -> QCoro::Task<std::pair<int, QThread*>> {
        const int value = co_await result.result();
        co_return std::pair{value, QThread::currentThread()};
    });
    auto joinOnMain = [&]() -> QCoro::Task<std::pair<int, QThread*>> {
        const int value = co_await result.result();
        co_return std::pair{value, QThread::currentThread()};
    };
    // Queues on this thread at once, so the loop below really waits for the actor's join. Both
    // must be queued before the value is set, or a late one would take it without having to be
    // resumed across threads.
    auto onMain = joinOnMain();
    while (result.joinerCount() < 2) QThread::yieldCurrentThread();
    // The producer runs on a pool thread, which belongs to neither joiner, so resuming a joiner
    // directly inside setValue() would show as a wrong thread below.
    auto produce = runOn(Executor::pool(), [&] { result.setValue(5); });
    blockingWait(std::move(produce));
    EXPECT_EQ(blockingWait(std::move(onActor)), std::pair(5, actor.thread()));
    EXPECT_EQ(blockingWait(std::move(onMain)), std::pair(5, QThread::currentThread()));
}

// Rounds of one result joined from every thread, produced on a random thread (a value or an error),
// while some joiners are cancelled from other threads. Every joiner comes back: a joiner that was not
// cancelled gets exactly the round's value or error; a cancelled one gets that or CancellationError.
TEST(SharedResultStress, AllJoinersGetTheOneValueOrTheOneError) {
    constexpr int kRounds = 500;
    constexpr int kJoiners = 8;
    // Four threads plus the main thread make five workers, numbered 0 to 4.
    test::StressWorkers workers(4);
    // The fixed seed repeats the same choices in each run; the interleaving of the threads still
    // varies. Only the test body draws from it, so it needs no lock.
    std::mt19937 rng(42);
    int cancelledJoins = 0, errorRounds = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Shared by the joiners and the producer, which use it from different threads.
        auto result = std::make_shared<SharedResult<int>>();
        const bool fails = rng() % 4 == 0;
        errorRounds += fails;
        // The cancelling work refers to this vector by reference, so it must not be resized or
        // destroyed until that work has been waited for.
        std::vector<CancellationSource> sources(kJoiners);
        std::vector<bool> maybeCancelled(kJoiners);
        std::vector<QCoro::Task<Joined>> joins;
        for (int j = 0; j < kJoiners; ++j) {
            maybeCancelled[j] = rng() % 3 == 0;
            // The random worker may be the main thread; such a join makes progress only when this
            // thread runs its event loop, as in the waits below.
            joins.push_back(runOn(workers.executor(int(rng() % workers.count())),
                                  [result, token = sources[j].token()]() -> QCoro::Task<Joined> {
                                      Joined joined;
                                      co_await joinInto(result.get(), token, &joined);
                                      co_return joined;
                                  }));
        }
        std::vector<QCoro::Task<>> sideWork;
        for (int j = 0; j < kJoiners; ++j) {
            if (!maybeCancelled[j]) continue;
            sideWork.push_back(runOn(workers.executor(int(rng() % workers.count())), [&sources, j] { sources[j].cancel(); }));
        }
        sideWork.push_back(runOn(workers.executor(int(rng() % workers.count())), [result, fails, round] {
            if (fails) result->setError(std::make_exception_ptr(GlimmerdeckError(QString::number(round))));
            else result->setValue(round);
            result->setValue(-1); // too late: ignored
        }));
        // Waiting for the cancels and the producer first means the result is settled before the
        // joins are collected, so no join can hang for want of one.
        for (auto& work : sideWork) blockingWait(std::move(work));
        for (int j = 0; j < kJoiners; ++j) {
            const Joined joined = blockingWait(std::move(joins[j]));
            SCOPED_TRACE(testing::Message() << "round " << round << " joiner " << j);
            if (joined.kind == Joined::Kind::cancelled) {
                // Checked in one direction only: a joiner whose token was cancelled may still have
                // got the result first.
                EXPECT_TRUE(maybeCancelled[j]);
                ++cancelledJoins;
            } else if (fails) {
                EXPECT_EQ(joined.kind, Joined::Kind::error);
                EXPECT_EQ(joined.error, QString::number(round));
            } else {
                EXPECT_EQ(joined.kind, Joined::Kind::value);
                // The value is the round number, so round 7 must give 7; -1 would mean that the
                // late setValue() had overwritten it.
                EXPECT_EQ(joined.value, round);
            }
        }
        EXPECT_EQ(result->joinerCount(), 0u);
    }
    // Without these two checks the test could pass although no join was cancelled or no round
    // failed.
    EXPECT_GT(cancelledJoins, 0) << "the cancellation paths were not exercised";
    EXPECT_GT(errorRounds, 0);
}
