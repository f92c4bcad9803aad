/*
 * Interrupts the service in the middle of its work through search leases, core processing,
 * stopping, cancelling and renaming. Where a process has to be killed, the rig launches a real
 * worker that hangs; the other tests use a script inside the test process. Once the interrupting
 * call has finished, the tests look at the phase, the order of the queue and the revisions.
 * Killing and reaping take real time while deadlines and delays run on the virtual clock, so
 * waitUntil and runFor cannot stand in for each other.
 */
#include "DescriptionServiceRig.h"

#include "ScriptedVisualWorker.h"
#include "support/EventLoopWait.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"

#include <QFile>

#include <gtest/gtest.h>

namespace glimmerdeck::descriptions::test {
namespace {

using glimmerdeck::test::waitUntil;

// The script file tells the worker to hang. It takes effect only in tests that hand its launcher
// to start; a plain start uses the rig's own script.
class DescriptionPreemptionTest : public LoggedServiceRigTest {
protected:
    void SetUp() override {
        LoggedServiceRigTest::SetUp();
        script = path(QStringLiteral("worker-script"));
        writeScript(script, {QStringLiteral("hang")});
    }

    // Starts the service with the real scripted worker and a batch of a, b, c whose worker hangs.
    pid_t startHangingBatch() {
        rig->start(writeWorkerLauncher(root(), script));
        rig->enqueue({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        rig->scheduleDrain(0);
        // EXPECT, because gtest's ASSERT returns without a value and cannot stand in a function
        // that returns one. If the phase is never reached, the pid may be 0.
        EXPECT_TRUE(waitUntil([this] { return rig->peer().runPhase() == QStringLiteral("worker"); }));
        return rig->peer().workerPid();
    }
    // Works for photo ids alone: it cuts off as many characters as their prefix has, without
    // looking at them.
    QStringList queueNames() {
        QStringList names;
        for (const QString& id : rig->peer().queue()) names.append(id.mid(library::PhotosAsset::idPrefix.size()));
        return names;
    }
    LowOCRVisualDescriptionService::InteractiveSearchLease acquire() {
        auto acquiring = rig->service().acquireInteractiveSearchLease();
        return blockingWait(std::move(acquiring));
    }
    void release(const LowOCRVisualDescriptionService::InteractiveSearchLease& lease) {
        auto releasing = rig->service().releaseInteractiveSearchLease(lease.token);
        blockingWait(std::move(releasing));
    }

    QString script;
};

TEST_F(DescriptionPreemptionTest, ALeaseKillsTheRunningWorkerAndTheBatchReturnsToTheFrontInOrder) {
    const pid_t worker = startHangingBatch();
    // 0 would mean no process, and isReaped would then prove nothing about a kill.
    ASSERT_GT(worker, 0);
    // Queued while a, b and c are with the worker, to show that they return ahead of it.
    rig->enqueue({QStringLiteral("d")});

    const auto lease = acquire();
    // The drain task has ended by the time the lease is granted.
    EXPECT_EQ(rig->peer().runPhase(), QStringLiteral("idle"));
    EXPECT_TRUE(isReaped(worker));
    EXPECT_EQ(queueNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    // A cancellation, not a time-out; and nothing written.
    EXPECT_EQ(rig->peer().consecutiveWorkerTimeouts(), 0);
    EXPECT_FALSE(rig->record(QStringLiteral("a")).has_value());

    release(lease);
    EXPECT_EQ(rig->peer().runPhase(), QStringLiteral("scheduled"));
    // The release set the drain 15 s ahead. At 14 s the first drain is still the only one; one
    // second more brings the second.
    rig->runFor(14s);
    EXPECT_EQ(rig->events().filter(QStringLiteral("drain@")), QStringList{QStringLiteral("drain@0")});
    rig->runFor(1s);
    EXPECT_EQ(rig->events().filter(QStringLiteral("drain@")), (QStringList{QStringLiteral("drain@0"), QStringLiteral("drain@15")}));
}

TEST_F(DescriptionPreemptionTest, AWorkerThatNeverEndsIsKilledAtItsDeadlineAndTheBatchRequeued) {
    const pid_t worker = startHangingBatch();
    // 100 ms short of the 120 s deadline, so that a kill that comes too early shows.
    rig->runFor(119900ms);
    EXPECT_EQ(rig->peer().workerPid(), worker);
    EXPECT_FALSE(isReaped(worker));
    rig->runFor(100ms);
    // The kill happens in real time once the clock has reached the deadline. The process may be
    // gone before the service has moved on, hence the wait for both.
    ASSERT_TRUE(waitUntil([&] { return isReaped(worker) && rig->peer().runPhase() != QStringLiteral("worker"); }));
    rig->settle();
    // Unlike a kill for a lease, this one counts as a time-out.
    EXPECT_EQ(rig->peer().consecutiveWorkerTimeouts(), 1);
    EXPECT_EQ(queueNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_TRUE(logs->messages().contains(
        QStringLiteral("Low-OCR visual worker timed out after 120s; requeued 3 assets (consecutive timeouts: 1)")));
}

TEST_F(DescriptionPreemptionTest, LeasesNestAndOnlyTheLastReleaseLetsWorkResume) {
    rig->start();
    rig->enqueue({QStringLiteral("a")});
    const auto first = acquire();
    const auto second = acquire();
    EXPECT_EQ(rig->peer().leaseCount(), 2);
    release(first);
    // The second lease is still held, so no drain may be scheduled yet.
    EXPECT_EQ(rig->peer().runPhase(), QStringLiteral("idle"));
    EXPECT_TRUE(logs->messages().contains(
        QStringLiteral("Interactive search released low-OCR work; active leases: 1, pending refreshes: 0")));
    release(first); // not held any more: ignored
    // Counting the repeated release would end the lease of the other holder.
    EXPECT_EQ(rig->peer().leaseCount(), 1);
    release(second);
    EXPECT_EQ(rig->peer().runPhase(), QStringLiteral("scheduled"));
}

TEST_F(DescriptionPreemptionTest, AnAcquisitionCancelledWhileItWaitsLeavesNoLeaseBehind) {
    // The first run takes 10 s and does not give way, so the acquisition has to wait for it.
    const std::shared_ptr<VirtualClock> clock = rig->clock;
    auto runs = std::make_shared<std::atomic<int>>(0);
    rig->setWorker([clock, runs](LowOCRVisualWorkerRequest request, CancellationToken) -> QCoro::Task<Response> {
        // The first run sleeps without a token, so no cancellation shortens it; later runs answer
        // at once. The script shares ownership of the clock and the counter and needs nothing from
        // the test's stack.
        if (runs->fetch_add(1) == 0) {
            auto working = clock->sleep(10s);
            co_await std::move(working);
        }
        co_return describeAll(request);
    });
    rig->start();
    rig->enqueue({QStringLiteral("a")});
    rig->scheduleDrain(0);
    rig->settle();

    CancellationSource search;
    bool cancelled = false;
    bool done = false;
    // A named lambda, because the coroutine reaches its captures through the closure, which has to
    // live until the task is done. done is set on either outcome, and cancelled tells the two
    // apart.
    auto acquiring = [&]() -> QCoro::Task<> {
        try {
            auto waiting = rig->service().acquireInteractiveSearchLease(search.token());
            co_await std::move(waiting);
        } catch (const CancellationError&) {
            cancelled = true;
        }
        done = true;
    };
    auto running = acquiring();
    // The lease counts from the request on, before it is granted.
    ASSERT_TRUE(waitUntil([&] { return rig->peer().leaseCount() == 1; }));
    search.cancel();
    ASSERT_TRUE(waitUntil([&] { return rig->peer().leaseCount() == 0; })); // released while it still waits
    // The count is back to 0, but the call ends only after the first run does, and that needs the
    // clock to move.
    EXPECT_FALSE(done);
    rig->runFor(10s);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(rig->peer().leaseCount(), 0);
}

TEST_F(DescriptionPreemptionTest, CoreProcessingKillsTheWorkerWaitsForTheDrainAndQueuesItsScreenshotsAtTheEnd) {
    const pid_t worker = startHangingBatch();
    auto beginning = rig->service().beginCoreProcessing();
    // Comes back after the drain has ended. The generation is the ticket that endCoreProcessing
    // has to show.
    const quint64 generation = blockingWait(std::move(beginning));
    EXPECT_TRUE(isReaped(worker));
    EXPECT_EQ(rig->peer().runPhase(), QStringLiteral("idle"));
    EXPECT_EQ(rig->peer().coreProcessingCount(), 1);

    auto ending = rig->service().endCoreProcessing(generation, {photo(QStringLiteral("d"))});
    blockingWait(std::move(ending));
    EXPECT_EQ(rig->peer().coreProcessingCount(), 0);
    // The killed batch is in front in its old order, and d, handed over at the end, comes last.
    EXPECT_EQ(queueNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(rig->peer().runPhase(), QStringLiteral("scheduled"));
}

TEST_F(DescriptionPreemptionTest, AnEndOfCoreProcessingFromBeforeACancellationChangesNothing) {
    rig->start();
    auto beginning = rig->service().beginCoreProcessing();
    const quint64 stale = blockingWait(std::move(beginning));
    // Outdates the first begin, whose generation no longer matches.
    auto cancelling = rig->service().cancelEnrichmentAndWait(true);
    blockingWait(std::move(cancelling));
    auto again = rig->service().beginCoreProcessing();
    const quint64 current = blockingWait(std::move(again));
    EXPECT_EQ(current, stale + 1);

    auto ending = rig->service().endCoreProcessing(stale, {photo(QStringLiteral("x"))});
    blockingWait(std::move(ending));
    // The 1 is the second begin, still open. The late end neither lowers the count nor queues x.
    EXPECT_EQ(rig->peer().coreProcessingCount(), 1);
    EXPECT_TRUE(rig->peer().queue().isEmpty());
}

TEST_F(DescriptionPreemptionTest, StopLeavesTheQueueAndResumingSchedulesADrain) {
    rig->start();
    rig->enqueue({QStringLiteral("a")});
    rig->scheduleDrain(15);
    auto stopping = rig->service().stop(QStringLiteral("memory pressure"));
    blockingWait(std::move(stopping));
    EXPECT_EQ(rig->peer().runPhase(), QStringLiteral("idle"));
    EXPECT_EQ(rig->peer().queue(), QStringList{idOf(QStringLiteral("a"))});
    EXPECT_TRUE(logs->messages().contains(QStringLiteral("Stopped low-OCR visual worker: memory pressure")));
    // Twice the delay of the scheduled drain, so one that had survived the stop would have made a
    // request.
    rig->runFor(30s);
    EXPECT_TRUE(rig->requests().isEmpty());

    auto resuming = rig->service().resumeAfterSuspension();
    blockingWait(std::move(resuming));
    EXPECT_EQ(rig->peer().runPhase(), QStringLiteral("scheduled"));
    rig->runFor(15s);
    EXPECT_EQ(rig->requests().size(), 1);
}

TEST_F(DescriptionPreemptionTest, CancellingEnrichmentRaisesEachQueuedOrPendingRevisionOnce) {
    rig->setEmbeddingDuration(QStringLiteral("p"), 10s);
    rig->start();
    rig->enqueue({QStringLiteral("p")});
    rig->scheduleDrain(0);
    rig->settle(); // p described, its refresh under way
    // p is now both queued and waiting for its refresh; its revision must still rise to 1, not 2.
    rig->enqueue({QStringLiteral("q"), QStringLiteral("p")});
    auto cancelling = rig->service().cancelEnrichmentAndWait(true);
    blockingWait(std::move(cancelling));
    EXPECT_TRUE(rig->peer().queue().isEmpty());
    EXPECT_TRUE(rig->peer().pendingRefreshes().isEmpty());
    EXPECT_EQ(rig->peer().revision(idOf(QStringLiteral("p"))), 1);
    EXPECT_EQ(rig->peer().revision(idOf(QStringLiteral("q"))), 1);
    EXPECT_TRUE(rig->peer().suspended());
}

TEST_F(DescriptionPreemptionTest, ARenamedScreenshotIsQueuedUnderTheNameItEndsWith) {
    const auto file = [this](const QString& name) {
        const QString filePath = path(name);
        QFile(filePath).open(QIODevice::WriteOnly);
        return library::CustomAsset(QUrl::fromLocalFile(filePath));
    };
    struct Case {
        const char* name;
        bool queuedBefore;
        bool renameFails;
        std::optional<QString> queuedAfter; // file name, nothing for an empty queue
    };
    const std::vector<Case> cases{
        {"no work", false, false, std::nullopt},
        {"queued, renamed", true, false, QStringLiteral("new.png")},
        {"queued, rename failed", true, true, QStringLiteral("old.png")},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig = std::make_unique<ServiceRig>(AppPaths::underRoot(path(QStringLiteral("rename") + QString::number(++round))));
        rig->start();
        const library::CustomAsset old = file(QStringLiteral("old.png"));
        // No file is created under the new name. The id is built from the old one: all up to and
        // including the last slash, then new.png.
        const library::CustomAsset renamed(old.id.left(old.id.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("new.png"),
                                           QUrl::fromLocalFile(path(QStringLiteral("new.png"))), std::nullopt, std::nullopt,
                                           std::nullopt);
        if (c.queuedBefore) {
            auto enqueueing = rig->service().enqueue({ScreenshotSource(old)});
            blockingWait(std::move(enqueueing));
        }
        // Starts as true, so that the test also fails if the rename action is never run.
        bool enqueuedDuring = true;
        auto renaming = rig->service().handleRename(old.id, ScreenshotSource(renamed), [&]() -> QCoro::Task<> {
            // While the rename runs, neither name can be queued.
            auto enqueueing = rig->service().enqueue({ScreenshotSource(old), ScreenshotSource(renamed)});
            co_await std::move(enqueueing);
            auto reading = runOn(Executor::mainThread(), [&] { return rig->peer().queue().isEmpty(); });
            enqueuedDuring = !co_await std::move(reading);
            if (c.renameFails) throw std::runtime_error("rename refused");
        });
        bool threw = false;
        try {
            blockingWait(std::move(renaming));
        } catch (const std::runtime_error&) {
            threw = true;
        }
        // A failure of the rename action has to reach the caller; the old name is then back in the
        // queue.
        EXPECT_EQ(threw, c.renameFails);
        EXPECT_FALSE(enqueuedDuring);
        const QStringList queue = rig->peer().queue();
        if (c.queuedAfter) {
            ASSERT_EQ(queue.size(), 1);
            EXPECT_TRUE(queue.first().endsWith(QLatin1Char('/') + *c.queuedAfter)) << queue.first().toStdString();
            EXPECT_EQ(rig->peer().runPhase(), QStringLiteral("scheduled"));
        } else {
            // What was offered during the rename is dropped, not kept for later.
            EXPECT_TRUE(queue.isEmpty());
        }
        // Raised once, whether the rename worked, failed or had nothing queued.
        EXPECT_EQ(rig->peer().revision(old.id), 1);
    }
}

TEST_F(DescriptionPreemptionTest, RenamingAScreenshotInTheRunningBatchKillsItsWorker) {
    rig->start(writeWorkerLauncher(root(), script));
    const QString oldPath = path(QStringLiteral("shot.png"));
    QFile(oldPath).open(QIODevice::WriteOnly);
    const library::CustomAsset old(QUrl::fromLocalFile(oldPath));
    const library::CustomAsset renamed(path(QStringLiteral("renamed.png")), QUrl::fromLocalFile(path(QStringLiteral("renamed.png"))),
                                       std::nullopt, std::nullopt, std::nullopt);
    auto enqueueing = rig->service().enqueue({ScreenshotSource(old)});
    blockingWait(std::move(enqueueing));
    rig->scheduleDrain(0);
    ASSERT_TRUE(waitUntil([this] { return rig->peer().runPhase() == QStringLiteral("worker"); }));
    const pid_t worker = rig->peer().workerPid();
    auto renaming = rig->service().handleRename(old.id, ScreenshotSource(renamed), []() -> QCoro::Task<> { co_return; });
    blockingWait(std::move(renaming));
    EXPECT_TRUE(isReaped(worker));
    // The killed batch has returned under the new id, and the old one must not remain.
    EXPECT_EQ(rig->peer().queue(), QStringList{renamed.id});
}

} // namespace
} // namespace glimmerdeck::descriptions::test
