#include "processing/ProcessingRetryController.h"

#include "support/processing/TestScreenshots.h"
#include "core/VirtualClock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace glimmerdeck::processing {
namespace {

using namespace std::chrono_literals;
using library::ScreenshotSource;
using test::fileShot;
using test::idsOf;
using test::runMainThreadTurns;

class ProcessingRetryControllerTest : public ::testing::Test {
protected:
    double now() const { return std::chrono::duration<double>(clock->uptimeNow()).count(); }
    // Hands out every due screenshot and records a failure for each, as a failed retry does.
    void failAgain(const ScreenshotSource& source) {
        const auto due = controller->takeDueAssets();
        ASSERT_TRUE(due.contains(source.id()));
        controller->recordFailures({source});
    }
    std::function<void()> counter(int& calls) {
        return [&calls] { ++calls; };
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<ProcessingRetryController> controller =
        std::make_unique<ProcessingRetryController>(ProcessingRetryController::productionRetryDelays, clock);
    const ScreenshotSource a = fileShot(QStringLiteral("a"));
    const ScreenshotSource b = fileShot(QStringLiteral("b"));
    const ScreenshotSource c = fileShot(QStringLiteral("c"));
};

TEST_F(ProcessingRetryControllerTest, FourFailuresClimbTheLadderThenExhaust) {
    clock->advance(100s);
    const double rungs[] = {2, 10, 30};
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const double delay = rungs[attempt - 1];
        const double failedAt = now();
        const auto recorded = controller->recordFailures({a});
        EXPECT_EQ(recorded.scheduled, QSet<QString>{a.id()});
        EXPECT_TRUE(recorded.exhausted.isEmpty());
        ASSERT_NE(controller->entry(a.id()), nullptr);
        EXPECT_EQ(controller->entry(a.id())->attempt, attempt);
        EXPECT_EQ(controller->entry(a.id())->dueAt, failedAt + delay);
        EXPECT_EQ(controller->attemptCount(a.id()), attempt);

        clock->advance(std::chrono::duration_cast<Nanoseconds>(std::chrono::duration<double>(delay)) - 1ms);
        EXPECT_TRUE(controller->takeDueAssets().isEmpty());
        clock->advance(1ms);
        EXPECT_EQ(idsOf(controller->takeDueAssets()), QStringList{a.id()});
        EXPECT_EQ(controller->inFlightAssetIDs(), QSet<QString>{a.id()});
        EXPECT_EQ(controller->queuedCount(), 0);
    }
    const auto fourth = controller->recordFailures({a});
    EXPECT_TRUE(fourth.scheduled.isEmpty());
    EXPECT_EQ(fourth.exhausted, QSet<QString>{a.id()});
    EXPECT_EQ(controller->entry(a.id()), nullptr);
    EXPECT_EQ(controller->attemptCount(a.id()), 4);
    EXPECT_TRUE(controller->inFlightAssetIDs().isEmpty());

    // Exhaustion is final until the id is forgotten: a later report counts nothing more.
    EXPECT_EQ(controller->recordFailures({a}).exhausted, QSet<QString>{a.id()});
    EXPECT_EQ(controller->attemptCount(a.id()), 4);
    controller->removeAssets({a.id()});
    EXPECT_TRUE(controller->exhaustedAssetIDs().isEmpty());
    EXPECT_EQ(controller->attemptCount(a.id()), 0);
    EXPECT_EQ(controller->recordFailures({a}).scheduled, QSet<QString>{a.id()});
    EXPECT_EQ(controller->entry(a.id())->attempt, 1);
}

TEST_F(ProcessingRetryControllerTest, AFailureForAWaitingEntryMovesNothing) {
    controller->recordFailures({a, b, b});
    EXPECT_EQ(controller->attemptCount(b.id()), 1); // a repeat within one call counts once
    clock->advance(1s);
    const ScreenshotSource rewritten = fileShot(QStringLiteral("a"), 4096);
    const auto again = controller->recordFailures({rewritten});
    EXPECT_EQ(again.scheduled, QSet<QString>{a.id()});
    const auto* entry = controller->entry(a.id());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->dueAt, 2.0);
    EXPECT_EQ(entry->attempt, 1);
    EXPECT_EQ(entry->sequence, 1u);
    EXPECT_EQ(entry->asset, rewritten);
    EXPECT_EQ(controller->attemptCount(a.id()), 1);
    EXPECT_EQ(controller->queuedCount(), 2);
}

TEST_F(ProcessingRetryControllerTest, DueScreenshotsLeaveByDueTimeThenCreationOrder) {
    const ScreenshotSource z = fileShot(QStringLiteral("z"));
    controller->recordFailures({z});
    clock->advance(2s);
    failAgain(z); // second rung: due at 12, created before the others
    // Due at 4, created in this order; enough of them that a hash order would not pass by chance.
    std::vector<ScreenshotSource> ties;
    QStringList tieIds;
    for (const char* name : {"t5", "t1", "t4", "t0", "t3", "t2"}) {
        ties.push_back(fileShot(QString::fromLatin1(name)));
        tieIds << ties.back().id();
    }
    controller->recordFailures(ties);
    clock->advance(1s);
    controller->recordFailures({b}); // due at 5
    EXPECT_EQ(controller->earliestQueuedDueAt(), 4.0);
    EXPECT_TRUE(controller->takeDueAssets().isEmpty());
    EXPECT_EQ(controller->queuedCount(), 8);
    EXPECT_TRUE(controller->inFlightAssetIDs().isEmpty());

    clock->advance(9s);
    EXPECT_EQ(idsOf(controller->takeDueAssets()), tieIds + QStringList({b.id(), z.id()}));
    EXPECT_EQ(controller->queuedCount(), 0);
    EXPECT_EQ(controller->earliestQueuedDueAt(), std::nullopt);
    EXPECT_TRUE(controller->takeDueAssets().isEmpty()); // in flight: not handed out twice
}

TEST_F(ProcessingRetryControllerTest, ReleasingInFlightEntriesMakesThemDueAgainAndTouchesNothingElse) {
    const ScreenshotSource unknown = fileShot(QStringLiteral("unknown"));
    controller->recordFailures({a});
    clock->advance(2s);
    controller->takeDueAssets();
    controller->recordFailures({b}); // queued, due at 4
    controller->releaseInFlight({a.id(), b.id(), unknown.id()});

    EXPECT_TRUE(controller->inFlightAssetIDs().isEmpty());
    EXPECT_EQ(controller->entry(a.id())->dueAt, 2.0);
    EXPECT_EQ(controller->entry(b.id())->dueAt, 4.0);
    EXPECT_FALSE(controller->entry(b.id())->isInFlight);
    EXPECT_EQ(controller->entry(unknown.id()), nullptr);
    EXPECT_EQ(controller->attemptCount(a.id()), 1);
    EXPECT_EQ(idsOf(controller->takeDueAssets()), QStringList{a.id()});
}

TEST_F(ProcessingRetryControllerTest, MigrationMovesEntryCountAndExhaustion) {
    const ScreenshotSource renamedA = fileShot(QStringLiteral("a-renamed"));
    controller->recordFailures({a});
    clock->advance(2s);
    failAgain(a); // attempt 2, due at 12
    controller->recordFailures({b});
    controller->migrateAsset(a.id(), renamedA);
    EXPECT_EQ(controller->entry(a.id()), nullptr);
    EXPECT_EQ(controller->attemptCount(a.id()), 0);
    const auto* moved = controller->entry(renamedA.id());
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->asset, renamedA);
    EXPECT_EQ(moved->attempt, 2);
    EXPECT_EQ(moved->dueAt, 12.0);
    EXPECT_EQ(controller->attemptCount(renamedA.id()), 2);

    // Onto an id that has an entry: the moved one replaces it.
    controller->migrateAsset(renamedA.id(), b);
    EXPECT_EQ(controller->entry(b.id())->attempt, 2);
    EXPECT_EQ(controller->entry(b.id())->dueAt, 12.0);
    EXPECT_EQ(controller->queuedCount(), 1);

    // An exhausted screenshot stays exhausted under its new id; its old id starts afresh.
    const ScreenshotSource renamedC = fileShot(QStringLiteral("c-renamed"));
    controller->recordFailures({c});
    for (int rung = 0; rung < 3; ++rung) {
        clock->advance(30s);
        failAgain(c);
    }
    ASSERT_TRUE(controller->exhaustedAssetIDs().contains(c.id()));
    controller->migrateAsset(c.id(), renamedC);
    EXPECT_EQ(controller->exhaustedAssetIDs(), QSet<QString>{renamedC.id()});
    EXPECT_EQ(controller->recordFailures({renamedC}).exhausted, QSet<QString>{renamedC.id()});
    EXPECT_EQ(controller->attemptCount(renamedC.id()), 4);
    EXPECT_EQ(controller->recordFailures({c}).scheduled, QSet<QString>{c.id()});
    EXPECT_EQ(controller->attemptCount(c.id()), 1);
}

TEST_F(ProcessingRetryControllerTest, ResetForgetsEverythingAndStopsTheTimer) {
    int calls = 0;
    controller->recordFailures({a, b});
    controller->scheduleDispatch(counter(calls));
    runMainThreadTurns();
    controller->reset();
    EXPECT_EQ(controller->scheduledDueAt(), std::nullopt);
    EXPECT_EQ(controller->queuedCount(), 0);
    EXPECT_EQ(controller->attemptCount(a.id()), 0);
    clock->advance(5s);
    runMainThreadTurns();
    EXPECT_EQ(calls, 0);
    controller->recordFailures({c});
    EXPECT_EQ(controller->entry(c.id())->sequence, 1u);
}

TEST_F(ProcessingRetryControllerTest, TheTimerWakesTheOwnerAtTheEarliestDueTime) {
    int calls = 0;
    controller->recordFailures({a});
    controller->scheduleDispatch(counter(calls));
    EXPECT_EQ(controller->scheduledDueAt(), 2.0);
    runMainThreadTurns();
    clock->advance(1999ms);
    runMainThreadTurns();
    EXPECT_EQ(calls, 0);
    clock->advance(1ms);
    runMainThreadTurns();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(controller->scheduledDueAt(), std::nullopt);

    // A due time already passed fires on the next turns, without the clock moving.
    controller->takeDueAssets();
    controller->recordFailures({b});
    clock->advance(5s);
    controller->scheduleDispatch(counter(calls));
    runMainThreadTurns();
    EXPECT_EQ(calls, 2);
}

TEST_F(ProcessingRetryControllerTest, ASecondScheduleForTheSameDueTimeKeepsTheFirstTimer) {
    int first = 0, second = 0;
    controller->recordFailures({a});
    controller->scheduleDispatch(counter(first));
    runMainThreadTurns();
    controller->scheduleDispatch(counter(second));
    runMainThreadTurns();
    EXPECT_EQ(clock->sleeperCount(), 1u);
    clock->advance(2s);
    runMainThreadTurns();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(ProcessingRetryControllerTest, AnEarlierDueTimeReplacesTheTimer) {
    int replaced = 0, current = 0;
    controller->recordFailures({a});
    clock->advance(2s);
    failAgain(a); // due at 12
    controller->scheduleDispatch(counter(replaced));
    EXPECT_EQ(controller->scheduledDueAt(), 12.0);
    runMainThreadTurns();
    controller->recordFailures({b}); // due at 4
    controller->scheduleDispatch(counter(current));
    runMainThreadTurns();
    EXPECT_EQ(clock->sleeperCount(), 1u); // the replaced timer ended, leaving the new schedule alone
    EXPECT_EQ(controller->scheduledDueAt(), 4.0);
    clock->advance(2s);
    runMainThreadTurns();
    EXPECT_EQ(current, 1);
    clock->advance(20s);
    runMainThreadTurns();
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(current, 1);
}

TEST_F(ProcessingRetryControllerTest, NothingQueuedCancelsThePendingTimer) {
    int calls = 0;
    controller->recordFailures({a});
    controller->scheduleDispatch(counter(calls));
    runMainThreadTurns();
    controller->removeAssets({a.id()});
    EXPECT_EQ(controller->scheduledDueAt(), 2.0); // removal leaves the timer alone
    controller->scheduleDispatch(counter(calls));
    EXPECT_EQ(controller->scheduledDueAt(), std::nullopt);
    runMainThreadTurns();
    EXPECT_EQ(clock->sleeperCount(), 0u);
    clock->advance(10s);
    runMainThreadTurns();
    EXPECT_EQ(calls, 0);
}

TEST_F(ProcessingRetryControllerTest, ACancelledTimerNeverCallsAndTheNextScheduleStartsAfresh) {
    int cancelled = 0, fresh = 0;
    controller->recordFailures({a});
    controller->scheduleDispatch(counter(cancelled));
    runMainThreadTurns();
    controller->cancelSchedule();
    EXPECT_EQ(controller->scheduledDueAt(), std::nullopt);
    controller->scheduleDispatch(counter(fresh));
    runMainThreadTurns(); // the cancelled timer ends meanwhile, leaving the fresh schedule alone
    EXPECT_EQ(clock->sleeperCount(), 1u);
    EXPECT_EQ(controller->scheduledDueAt(), 2.0);
    clock->advance(2s);
    runMainThreadTurns();
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(fresh, 1);
}

TEST_F(ProcessingRetryControllerTest, AControllerDestroyedWithAPendingTimerEndsQuietly) {
    // Destroyed before the timer task started, and while it sleeps.
    for (const bool timerStarted : {false, true}) {
        SCOPED_TRACE(timerStarted);
        auto doomed = std::make_unique<ProcessingRetryController>(ProcessingRetryController::productionRetryDelays, clock);
        int calls = 0;
        doomed->recordFailures({a});
        doomed->scheduleDispatch(counter(calls));
        if (timerStarted) {
            runMainThreadTurns();
            ASSERT_EQ(clock->sleeperCount(), 1u);
        }
        doomed.reset();
        runMainThreadTurns();
        clock->advance(5s);
        runMainThreadTurns();
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(clock->sleeperCount(), 0u);
    }
}

} // namespace
} // namespace glimmerdeck::processing
