/*
 * Exercises the gate that admits tool calls, which holds each connection to a token bucket and a
 * count of running calls, and all connections together to a second count. An admitted call gets a
 * permit that occupies its slots until it is released, overwritten or destroyed, while a refusal
 * is thrown as an error. The virtual clock moves only when a test advances it, so token amounts
 * come out exact. Tests read the stored connection state to see which refusals spend a token and
 * what outlasts a forgotten connection.
 */
#include "assistant/MCPToolCallGate.h"
#include "core/VirtualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace glimmerdeck::assistant {
namespace {

using namespace std::chrono_literals;
using Kind = MCPToolCallGateError::Kind;

class MCPToolCallGateTest : public ::testing::Test {
protected:
    // The refusal `acquire` throws, or nothing when the call was admitted (its permit ends at once).
    std::optional<MCPToolCallGateError> refusal(const QUuid& connection) {
        try {
            // The permit dies on return, which frees its slots but does not give the token back.
            // Repeated calls can thus empty a bucket without meeting a concurrency limit.
            MCPToolCallPermit permit = gate.acquire(connection);
            return std::nullopt;
        } catch (const MCPToolCallGateError& error) {
            return error;
        }
    }

    // Throws when the connection has no stored state, so it may be used only after a call was
    // admitted.
    double tokens(const QUuid& connection) { return gate.connectionState(connection).value().availableTokens; }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // Members are initialised in declaration order, so `clock` must stay above the gate that is
    // built from it.
    MCPToolCallGate gate{clock};
    QUuid first = QUuid::createUuid();
    QUuid second = QUuid::createUuid();
};

TEST_F(MCPToolCallGateTest, HasTheFixedPolicy) {
    EXPECT_EQ(gate.policy().bucketCapacity, 10.0);
    EXPECT_EQ(gate.policy().refillTokensPerSecond, 0.5);
    EXPECT_EQ(gate.policy().maximumConnectionConcurrency, 2);
    EXPECT_EQ(gate.policy().maximumGlobalConcurrency, 4);
}

TEST_F(MCPToolCallGateTest, ABurstOfTenThenRefusalWithAWaitOfTwo) {
    EXPECT_FALSE(gate.connectionState(first));
    EXPECT_FALSE(refusal(first));
    EXPECT_EQ(tokens(first), 9.0);
    for (int call = 1; call < 10; ++call) {
        // Nine steps of 90 ms are 0.81 s, which at 0.5 tokens a second adds 0.405. The 9 tokens
        // left after the first call are all spent here, so 0.405 remain. The missing 0.595 takes
        // 1.19 s, which is rounded up to 2.
        clock->advance(90ms);
        EXPECT_FALSE(refusal(first)) << call;
    }
    const auto refused = refusal(first);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), Kind::rateLimited);
    EXPECT_EQ(refused->retryAfterSeconds(), 2);
    EXPECT_EQ(refused->userMessage(), "Tool call rate limit exceeded. Retry after 2 seconds.");
    EXPECT_EQ(gate.globalInFlightCount(), 0);
}

TEST_F(MCPToolCallGateTest, RefillsByArithmeticOnUptime) {
    // The time before the first call earns nothing extra: the bucket starts full at 10, so ten
    // calls empty it and the eleventh must wait 1 / 0.5 = 2 seconds.
    clock->advance(100s);
    for (int call = 0; call < 10; ++call) ASSERT_FALSE(refusal(first));
    ASSERT_EQ(refusal(first), MCPToolCallGateError::rateLimited(2));
    EXPECT_EQ(gate.connectionState(first), (MCPToolCallGate::ConnectionState{0.0, 100.0, 0}));

    // 1.5 s add 0.75 tokens, and the missing 0.25 needs 0.5 s, rounded up to 1. The refusal still
    // stores the refilled amount and its time, 101.5, so the next 0.5 s bring the bucket to
    // exactly 1.
    clock->advance(1500ms);
    const auto refused = refusal(first);
    ASSERT_EQ(refused, MCPToolCallGateError::rateLimited(1));
    EXPECT_EQ(refused->userMessage(), "Tool call rate limit exceeded. Retry after 1 seconds.");
    EXPECT_EQ(gate.connectionState(first), (MCPToolCallGate::ConnectionState{0.75, 101.5, 0}));

    clock->advance(500ms);
    EXPECT_FALSE(refusal(first));
    EXPECT_EQ(tokens(first), 0.0);
}

TEST_F(MCPToolCallGateTest, TimeAsleepRefillsNothing) {
    for (int call = 0; call < 10; ++call) ASSERT_FALSE(refusal(first));
    // Refilling follows uptime, which stands still during sleep. Had the hour counted, the bucket
    // would be full and the call admitted.
    clock->advanceWhileAsleep(std::chrono::hours(1));
    EXPECT_EQ(refusal(first), MCPToolCallGateError::rateLimited(2));
}

TEST_F(MCPToolCallGateTest, ABucketNeverHoldsMoreThanItsCapacity) {
    ASSERT_FALSE(refusal(first));
    clock->advance(std::chrono::hours(1));
    // An hour would add 1800 tokens to the 9 left, so the sum has to be cut to the capacity of 10.
    EXPECT_EQ(gate.refilledState(first, 3600.0).availableTokens, 10.0);
}

TEST_F(MCPToolCallGateTest, AnEarlierReadingRefillsNothingAndTakesNothing) {
    clock->advance(50s);
    ASSERT_FALSE(refusal(first));
    // The reading at 10 s lies 40 s before the stored 50 s. Unclamped, that negative span would
    // take away 20 tokens.
    const auto state = gate.refilledState(first, 10.0);
    EXPECT_EQ(state.availableTokens, 9.0);
    EXPECT_EQ(state.lastRefillTime, 10.0);
    EXPECT_EQ(gate.connectionState(first)->lastRefillTime, 50.0); // nothing stored
    // A connection without state is treated as a full bucket at the time given.
    const auto fresh = gate.refilledState(second, 7.0);
    EXPECT_EQ(fresh, (MCPToolCallGate::ConnectionState{10.0, 7.0, 0}));
}

TEST_F(MCPToolCallGateTest, AThirdCallOnAConnectionIsRefusedWithoutSpendingAToken) {
    auto one = gate.acquire(first);
    auto two = gate.acquire(first);
    EXPECT_EQ(tokens(first), 8.0);
    // The refusal leaves 8.0 tokens, so a client is not charged for a call that never ran.
    const auto refused = refusal(first);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), Kind::connectionConcurrencyLimit);
    EXPECT_EQ(refused->userMessage(), "Too many tool calls are running for this connection. Retry shortly.");
    EXPECT_EQ(tokens(first), 8.0);
    one.release();
    EXPECT_FALSE(refusal(first));
}

TEST_F(MCPToolCallGateTest, ConcurrencyIsCheckedBeforeTheBucket) {
    // Eight finished calls and two held ones use up all ten tokens and both slots. Either limit
    // could refuse the next call, and the concurrency limit has to be the one named.
    for (int call = 0; call < 8; ++call) ASSERT_FALSE(refusal(first));
    auto one = gate.acquire(first);
    auto two = gate.acquire(first);
    EXPECT_EQ(tokens(first), 0.0);
    EXPECT_EQ(refusal(first), MCPToolCallGateError::connectionConcurrencyLimit());
}

TEST_F(MCPToolCallGateTest, AFifthCallOverAllConnectionsIsRefused) {
    // Two calls on each of two connections reach the total of four without passing the limit of
    // two for one connection.
    auto a = gate.acquire(first);
    auto b = gate.acquire(first);
    auto c = gate.acquire(second);
    auto d = gate.acquire(second);
    const QUuid newcomer = QUuid::createUuid();
    const auto refused = refusal(newcomer);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), Kind::globalConcurrencyLimit);
    EXPECT_EQ(refused->userMessage(), "Glimmerdeck is handling other tool calls. Retry shortly.");
    EXPECT_FALSE(gate.connectionState(newcomer)); // that refusal stores no state
    d.release();
    EXPECT_FALSE(refusal(newcomer));
}

TEST_F(MCPToolCallGateTest, APermitFreesItsSlotsExactlyOnce) {
    auto permit = gate.acquire(first);
    auto other = gate.acquire(second);
    EXPECT_EQ(gate.globalInFlightCount(), 2);
    permit.release();
    // The second release must do nothing; a second decrement would free the slot that `other`
    // still holds.
    permit.release();
    EXPECT_FALSE(permit.isHeld());
    EXPECT_EQ(gate.globalInFlightCount(), 1);
    EXPECT_EQ(gate.connectionState(first)->inFlightCount, 0);

    MCPToolCallPermit moved = std::move(other);
    EXPECT_FALSE(other.isHeld()); // NOLINT(bugprone-use-after-move): a moved-from permit holds nothing
    {
        MCPToolCallPermit last = std::move(moved);
    }
    EXPECT_EQ(gate.globalInFlightCount(), 0);
    EXPECT_EQ(gate.connectionState(second)->inFlightCount, 0);
}

TEST_F(MCPToolCallGateTest, AssigningToAHeldPermitEndsItsCall) {
    auto target = gate.acquire(first);
    // The new permit is acquired before the assignment, so both calls are counted for a moment;
    // the assignment then ends the first.
    target = gate.acquire(second);
    EXPECT_EQ(gate.globalInFlightCount(), 1);
    EXPECT_EQ(gate.connectionState(first)->inFlightCount, 0);
    EXPECT_EQ(gate.connectionState(second)->inFlightCount, 1);
}

TEST_F(MCPToolCallGateTest, ForgettingDropsOnlyTheBucket) {
    auto a = gate.acquire(first);
    auto b = gate.acquire(first);
    auto c = gate.acquire(second);
    auto d = gate.acquire(second);
    // Only the connection's own state goes. The total stays at 4, and a permit issued earlier can
    // still lower it when released.
    gate.forgetConnection(first);
    EXPECT_FALSE(gate.connectionState(first));
    // The forgotten connection's calls still run, so a reconnecting client cannot start a fifth.
    const QUuid reconnected = QUuid::createUuid();
    EXPECT_EQ(refusal(reconnected), MCPToolCallGateError::globalConcurrencyLimit());
    a.release();
    EXPECT_EQ(gate.globalInFlightCount(), 3);
    EXPECT_FALSE(refusal(reconnected));
    b.release();
    EXPECT_EQ(gate.globalInFlightCount(), 2);
}

TEST_F(MCPToolCallGateTest, APermitFromBeforeAForgetLeavesTheNewStateAlone) {
    auto old = gate.acquire(first);
    gate.forgetConnection(first);
    auto fresh = gate.acquire(first);
    EXPECT_EQ(gate.connectionState(first), (MCPToolCallGate::ConnectionState{9.0, 0.0, 1}));
    // The old permit lowers the total from 2 to 1 but must not touch the state made after the
    // forget, which would otherwise drop to 0 while `fresh` is still running.
    old.release();
    EXPECT_EQ(gate.connectionState(first)->inFlightCount, 1);
    EXPECT_EQ(gate.globalInFlightCount(), 1);
    fresh.release();
    EXPECT_EQ(gate.connectionState(first)->inFlightCount, 0);
    EXPECT_EQ(gate.globalInFlightCount(), 0);
}

TEST_F(MCPToolCallGateTest, ForgettingAnUnknownConnectionChangesNothing) {
    auto a = gate.acquire(first);
    gate.forgetConnection(second);
    EXPECT_EQ(gate.globalInFlightCount(), 1);
    EXPECT_EQ(gate.connectionState(first)->inFlightCount, 1);
}

TEST_F(MCPToolCallGateTest, APermitMayOutliveItsGate) {
    auto gone = std::make_unique<MCPToolCallGate>(clock);
    MCPToolCallPermit permit = gone->acquire(first);
    // The permit is released after its gate is gone, so releasing must not depend on the gate
    // object still being alive.
    gone.reset();
    permit.release();
    EXPECT_FALSE(permit.isHeld());
}

TEST_F(MCPToolCallGateTest, SimultaneousCallsNeverPassALimitTogether) {
    std::atomic<int> admitted{0};
    std::vector<MCPToolCallPermit> held;
    std::mutex heldMutex;
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        // Only threads 0 and 8 share `first`; the rest have connections of their own. No
        // connection makes more than two calls, so the total limit of four is what stops the
        // others.
        threads.emplace_back([&, connection = i % 8 == 0 ? first : QUuid::createUuid()] {
            try {
                auto permit = gate.acquire(connection);
                ++admitted;
                // Guards the vector only; the calls to acquire run unlocked so that they really
                // compete. Kept permits free no slot before all threads have joined, which makes
                // the count of four certain.
                const std::lock_guard lock(heldMutex);
                held.push_back(std::move(permit));
            } catch (const MCPToolCallGateError&) {
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(admitted.load(), 4);
    EXPECT_EQ(gate.globalInFlightCount(), 4);
    held.clear();
    EXPECT_EQ(gate.globalInFlightCount(), 0);
}

} // namespace
} // namespace glimmerdeck::assistant
