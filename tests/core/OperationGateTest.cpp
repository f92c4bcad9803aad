/*
 * Checks a gate that gives shared passes to many holders together and an exclusive pass to one
 * holder alone, in order of arrival. Each request runs as a coroutine that leaves its pass, or the
 * fact that it was cancelled, in a probe the test can read. After a release or a cancellation the
 * tests drain the event loop before they expect a waiter to have moved on. The stress test at the
 * end uses the gate from several threads and compares its own counts of holders with the rule.
 */
#include "Acquired.h"
#include "DrainEvents.h"
#include "StressWorkers.h"

#include "core/AsyncKit.h"
#include "core/OperationGate.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <vector>

using namespace glimmerdeck;
using test::drainEvents;

namespace {

using PassProbe = test::Acquired<OperationGate::Pass>;

// The probe is passed by pointer and written when the request ends, so it must outlive the
// returned task; the tests declare each probe before its task. A request that can enter at once
// has filled its probe on return, which the tests use by checking it without draining events.
QCoro::Task<> enterInto(OperationGate* gate, bool exclusive, CancellationToken token, PassProbe* probe) {
    return test::acquireInto(exclusive ? gate->enterExclusive(token) : gate->enterShared(token), probe);
}


} // namespace

TEST(OperationGate, SharedPassesOverlapAndAnExclusiveOneWaitsForThemAndHoldsBackLaterOnes) {
    OperationGate gate;
    PassProbe s1, s2, e1, s3;
    auto a = enterInto(&gate, false, {}, &s1);
    auto b = enterInto(&gate, false, {}, &s2);
    EXPECT_TRUE(s1.held.isHeld() && s2.held.isHeld()) << "shared passes are given at once while no exclusive one waits";
    EXPECT_EQ(gate.sharedCount(), 2);

    auto c = enterInto(&gate, true, {}, &e1);
    auto d = enterInto(&gate, false, {}, &s3);
    EXPECT_FALSE(e1.held.isHeld());
    EXPECT_FALSE(s3.held.isHeld()) << "a shared request behind an exclusive one waits: the exclusive one is never starved";
    // e1 waits for the two shared passes and s3 waits behind e1.
    EXPECT_EQ(gate.waiterCount(), 2u);

    s1.held.release();
    drainEvents();
    EXPECT_FALSE(e1.held.isHeld()) << "one shared pass is still held";
    // The shared count goes from 2 to 1 with the first release and reaches 0 only here, which lets
    // e1 in.
    s2.held.release();
    drainEvents();
    EXPECT_TRUE(e1.held.isHeld());
    EXPECT_TRUE(gate.isExclusiveHeld());
    EXPECT_FALSE(s3.held.isHeld());

    e1.held.release();
    drainEvents();
    EXPECT_TRUE(s3.held.isHeld());
    EXPECT_FALSE(gate.isExclusiveHeld());
    s3.held.release();
    EXPECT_EQ(gate.sharedCount(), 0);
    EXPECT_EQ(gate.waiterCount(), 0u);
}

TEST(OperationGate, LeavingWakesExactlyThoseWhoCanNowEnterInArrivalOrder) {
    OperationGate gate;
    PassProbe holder, s1, s2, e2, s3;
    auto a = enterInto(&gate, true, {}, &holder);
    auto b = enterInto(&gate, false, {}, &s1);
    auto c = enterInto(&gate, false, {}, &s2);
    auto d = enterInto(&gate, true, {}, &e2);
    auto e = enterInto(&gate, false, {}, &s3);
    ASSERT_TRUE(holder.held.isHeld());
    EXPECT_EQ(gate.waiterCount(), 4u);

    // The queue is s1, s2, e2, s3. The release admits the run s1, s2 and stops at e2, so s3 stays
    // behind it although it is shared too, and two waiters remain.
    holder.held.release();
    drainEvents();
    EXPECT_TRUE(s1.held.isHeld() && s2.held.isHeld()) << "the shared requests that came before the next exclusive one enter together";
    EXPECT_FALSE(e2.held.isHeld());
    EXPECT_FALSE(s3.held.isHeld());
    EXPECT_EQ(gate.waiterCount(), 2u);

    s1.held.release();
    s2.held.release();
    drainEvents();
    EXPECT_TRUE(e2.held.isHeld());
    EXPECT_FALSE(s3.held.isHeld());
    e2.held.release();
    drainEvents();
    EXPECT_TRUE(s3.held.isHeld());
}

TEST(OperationGate, CancellingAQueuedRequestLetsInThoseItHeldBack) {
    struct Case {
        const char* name;
        bool cancelledIsExclusive;
    };
    for (const Case c : {Case{"exclusive", true}, Case{"shared", false}}) {
        SCOPED_TRACE(c.name);
        OperationGate gate;
        CancellationSource source;
        PassProbe holder, cancelled, behind;
        // A shared holder; an exclusive request waits for it, and a shared one waits behind that.
        auto a = enterInto(&gate, false, {}, &holder);
        PassProbe exclusive;
        // The queue is the same in both cases. The cancellable token goes either to the exclusive
        // request in the middle or to the shared one at the end, and the probe named cancelled
        // goes with it.
        auto b = enterInto(&gate, true, c.cancelledIsExclusive ? source.token() : CancellationToken(),
                           c.cancelledIsExclusive ? &cancelled : &exclusive);
        auto d = enterInto(&gate, false, c.cancelledIsExclusive ? CancellationToken() : source.token(),
                           c.cancelledIsExclusive ? &behind : &cancelled);
        source.cancel();
        EXPECT_FALSE(cancelled.cancelled) << "never resumed inside the cancel callback";
        drainEvents();
        EXPECT_TRUE(cancelled.cancelled);
        EXPECT_FALSE(cancelled.held.isHeld());
        if (c.cancelledIsExclusive) {
            EXPECT_TRUE(behind.held.isHeld()) << "nothing holds the shared request back any more";
            // The holder never left, so it and the request from behind now share the gate.
            EXPECT_EQ(gate.sharedCount(), 2);
        } else {
            // Cancelling the last request does not move the one ahead of it: the exclusive request
            // still waits for the holder.
            EXPECT_FALSE(exclusive.held.isHeld());
            holder.held.release();
            drainEvents();
            EXPECT_TRUE(exclusive.held.isHeld());
        }
        EXPECT_EQ(gate.waiterCount(), 0u);
    }
}

TEST(OperationGate, ARequestThatCanEnterAtOnceIgnoresItsCancelledToken) {
    OperationGate gate;
    CancellationSource source;
    source.cancel();
    PassProbe exclusive, shared;
    // The token matters only to a request that has to wait. The gate is free here, so the
    // exclusive pass is given; the shared request after it would have to queue, fails instead, and
    // leaves no entry among the waiters.
    auto a = enterInto(&gate, true, source.token(), &exclusive);
    EXPECT_TRUE(exclusive.held.isHeld());
    auto b = enterInto(&gate, false, source.token(), &shared);
    EXPECT_TRUE(shared.cancelled) << "one that would have to queue fails at once";
    EXPECT_EQ(gate.waiterCount(), 0u);
}

TEST(OperationGate, PassesGoBackExactlyOnce) {
    OperationGate gate;
    auto shared = blockingWait(gate.enterShared());
    EXPECT_FALSE(shared.isExclusive());
    // The move transfers the single pass. The emptied object releases nothing, so the count stays
    // at 1 until the new owner gives it back.
    auto moved = std::move(shared);
    EXPECT_FALSE(shared.isHeld()); // NOLINT(bugprone-use-after-move): moved-from state is specified
    shared.release();
    EXPECT_EQ(gate.sharedCount(), 1);
    moved.release();
    // A second release of the same pass must do nothing; if it counted, the shared count would end
    // at -1.
    moved.release();
    EXPECT_EQ(gate.sharedCount(), 0);

    auto exclusive = blockingWait(gate.enterExclusive());
    EXPECT_TRUE(exclusive.isExclusive());
    exclusive = OperationGate::Pass(); // gives back the pass held before
    EXPECT_FALSE(gate.isExclusiveHeld());
}

// Workers on several threads request shared and exclusive passes at random, hold them across an
// await, and have their requests cancelled at random by themselves and by each other. An exclusive
// holder is always alone; every request comes back; the gate ends empty.
TEST(OperationGateStress, ExclusivePassesAreAloneAndNoRequestIsLost) {
    constexpr int kIterations = 1000;
    OperationGate gate;
    test::StressWorkers workers(4);
    // These are the test's own counts of holders, kept apart from those of the gate so that the
    // two can disagree.
    std::atomic<int> shared{0}, exclusive{0}, violations{0}, entered{0}, exclusiveEntries{0};
    // The atomics are read one after another, not as a snapshot. That is enough because only a
    // pass holder calls this: while it holds a shared pass no exclusive holder may be counted, and
    // while it holds the exclusive one neither count may change.
    const auto alone = [&] { return exclusive == 0 || (exclusive == 1 && shared == 0); };
    const int cancelled = workers.contend(
        kIterations, 2000,
        [&](std::mt19937& rng, CancellationToken token) {
            // About one request in four is exclusive, so shared holders often overlap while
            // exclusive ones queue between them.
            return rng() % 4 == 0 ? gate.enterExclusive(token) : gate.enterShared(token);
        },
        [&](int w, OperationGate::Pass& pass) -> QCoro::Task<> {
            auto& mine = pass.isExclusive() ? exclusive : shared;
            ++mine;
            if (!alone()) ++violations;
            co_await workers.yield(w);
            // Checked again after the await, to catch a holder that was let in while this one was
            // suspended.
            if (!alone()) ++violations;
            // In the other order the next holder could enter while this one was still counted and
            // report a violation that never happened.
            --mine; // before the pass goes back
            ++entered;
            if (pass.isExclusive()) ++exclusiveEntries;
        });
    EXPECT_EQ(violations.load(), 0);
    // Every request must end either entered or cancelled, so one that is lost or counted twice
    // makes the sum differ from 1000 per worker.
    EXPECT_EQ(entered + cancelled, workers.count() * kIterations);
    EXPECT_GT(exclusiveEntries.load(), 0);
    EXPECT_GT(cancelled, 0) << "the cancellation paths were not exercised";
    EXPECT_EQ(gate.sharedCount(), 0);
    EXPECT_FALSE(gate.isExclusiveHeld());
    EXPECT_EQ(gate.waiterCount(), 0u);
}
