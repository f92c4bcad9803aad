/*
 * Checks that a lease runs its release callback once, however many callers finish it and even when
 * the callback throws. The first test holds the release at a gate so that two finishers overlap,
 * then lets the event loop complete both; the second makes the callback throw and finishes again.
 */
#include "search/SearchInteractiveLease.h"

#include "core/AsyncKit.h"
#include "support/TestGate.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <stdexcept>

namespace glimmerdeck::search::test {
namespace {

using glimmerdeck::test::TestGate;
using FinishState = SearchInteractiveLeaseState::FinishState;

// Gives up silently after 200 passes, so callers must assert their flags afterwards.
void settle(const std::function<bool()>& done) {
    for (int round = 0; round < 200 && !done(); ++round) QCoreApplication::processEvents();
}

TEST(SearchInteractiveLeaseTest, ConcurrentFinishersReleaseOnceAndALateOneReturnsAtOnce) {
    auto gate = std::make_shared<TestGate>();
    int releases = 0;
    auto state = std::make_shared<SearchInteractiveLeaseState>([gate, &releases]() -> QCoro::Task<> {
        ++releases;
        co_await gate->pass();
    });

    bool firstDone = false;
    bool secondDone = false;
    // The coroutine reads `state` from the closure object, so `finisher` has to be a named local
    // that outlives both tasks.
    auto finisher = [state](bool& done) -> QCoro::Task<> {
        co_await state->finish();
        done = true;
    };
    auto first = finisher(firstDone);
    auto second = finisher(secondDone);
    EXPECT_EQ(state->finishState(), FinishState::finishing);
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(firstDone);
    EXPECT_FALSE(secondDone) << "the second finisher waits for the running release";

    gate->open();
    settle([&] { return firstDone && secondDone; });
    EXPECT_TRUE(firstDone);
    EXPECT_TRUE(secondDone);
    EXPECT_EQ(state->finishState(), FinishState::finished);

    blockingWait(state->finish());
    EXPECT_EQ(releases, 1);
}

TEST(SearchInteractiveLeaseTest, AFailedReleaseStillFinishesTheLeaseAndIsNotRunAgain) {
    int releases = 0;
    SearchInteractiveLeaseState state([&releases]() -> QCoro::Task<> {
        ++releases;
        throw std::runtime_error("release failed");
        // Never reached, but it makes the lambda a coroutine: the exception is stored in the task
        // and surfaces when awaited.
        co_return;
    });
    EXPECT_THROW(blockingWait(state.finish()), std::runtime_error);
    EXPECT_EQ(state.finishState(), FinishState::finished);
    blockingWait(state.finish());
    EXPECT_EQ(releases, 1);
}

} // namespace
} // namespace glimmerdeck::search::test
