/*
 * Runs a complete reset through the app shell over scripted services that write the name of each
 * call into one shared record. The tests read the order of the steps from that record and the
 * progress from the termination gate, which goes from cleaningUp to prepared. Services are
 * scripted before rig->build(); latches then hold a step open and the rig's clock drives the
 * waiting, so a test can look at the reset half-way. The quit road is asked for a quit during and
 * after the clean-up, and its answer depends on the gate.
 */
#include "app/lifecycle/QuitRoadTest.h"

#include <gtest/gtest.h>

namespace glimmerdeck::app::rigs {
namespace {

using glimmerdeck::test::waitUntil;
using State = ResetTerminationGate::State;

class AppShellResetTest : public QuitRoadTest {
protected:
    // Lets everything that can run do so, so that a check that nothing further happened is not
    // merely early.
    void settle() { glimmerdeck::test::drainBackgroundWork(); }
};

TEST_F(AppShellResetTest, StopsTheServicesInOrderResetsTheDataAndQuits) {
    rig->library.scriptedRenamer = std::make_unique<ScriptedRenamer>(rig->record);
    AppShell& shell = rig->build();
    QuitCoordinator& road = quitRoad(shell);
    // Joins the two halves: when the reset asks for termination, the request goes down the quit
    // road as a person's quit would.
    rig->onTerminationRequest = [&] { road.requestQuit(QuitCoordinator::Origin::person); };

    shell.startCompleteReset();
    EXPECT_EQ(shell.resetTerminationGate().state, State::cleaningUp);
    ASSERT_TRUE(waitUntil([&] { return rig->record->contains(QStringLiteral("exitApplication")); }));
    EXPECT_EQ(shell.resetTerminationGate().state, State::prepared);
    const QStringList expected{
        QStringLiteral("stopMonitoring"), QStringLiteral("setDestructiveResetQuiescing"),
        QStringLiteral("cancelProcessingTask"), QStringLiteral("prepareSessionForReset"),
        QStringLiteral("renamer.requestStop"), QStringLiteral("renamer.resetAutomaticNaming"),
        QStringLiteral("cancelActiveWorkAndWait"), QStringLiteral("cancelLowOCREnrichmentAndWait"),
        QStringLiteral("stopServer"), QStringLiteral("prepareOnboarding"), QStringLiteral("applyFullDataResetUserDefaults"),
        QStringLiteral("resetOnboarding"), QStringLiteral("startFullDataReset"),
        QStringLiteral("performFullDataResetCleanup"), QStringLiteral("deleteSupportFiles"),
        QStringLiteral("requestTermination"),
        // The quit after a reset: no second clean-up.
        QStringLiteral("stopHotKey"), QStringLiteral("exitApplication")};
    // Compares the whole list, so an extra, missing or swapped step fails, not just an absent one.
    EXPECT_EQ(*rig->record, expected);
    const QStringList lines = logMessages();
    EXPECT_EQ(lines.filter(QStringLiteral("Reset preparation complete - live services stopped")).size(), 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("Termination cleanup")).isEmpty());
}

TEST_F(AppShellResetTest, WaitsForTheRunAndTheResetBarrier) {
    latches.resize(2);
    rig->library.processingTask = ScriptedShellLibrary::runUntil(latches[0].step());
    rig->library.barrierTask = ScriptedShellLibrary::runUntil(latches[1].step());
    AppShell& shell = rig->build();
    shell.startCompleteReset();
    settle();
    EXPECT_EQ(rig->record->last(), QStringLiteral("prepareSessionForReset"));
    // Cancelling only asks the run to stop; the reset still waits for it to end, which the first
    // latch decides.
    EXPECT_TRUE(rig->library.processingTask->isCancelled());

    latches[0].release();
    settle();
    // One of the two has ended and the record has not moved: the renamer's steps start only after
    // both.
    EXPECT_EQ(rig->record->last(), QStringLiteral("prepareSessionForReset"));
    latches[1].release();
    ASSERT_TRUE(waitUntil([&] { return rig->record->contains(QStringLiteral("requestTermination")); }));
    EXPECT_EQ(shell.resetTerminationGate().state, State::prepared);
}

TEST_F(AppShellResetTest, PollsTheRenamerEveryFiftyMilliseconds) {
    rig->library.scriptedRenamer = std::make_unique<ScriptedRenamer>(rig->record);
    ScriptedRenamer& renamer = *rig->library.scriptedRenamer;
    renamer.applying = true;
    AppShell& shell = rig->build();
    shell.startCompleteReset();
    settle();
    // The first poll comes at once, before the clock has moved.
    EXPECT_EQ(renamer.polls, 1);
    rig->clock->advance(49ms);
    settle();
    EXPECT_EQ(renamer.polls, 1);
    // 49 ms and 1 ms make the full 50 ms, so the second poll falls exactly here.
    rig->clock->advance(1ms);
    settle();
    EXPECT_EQ(renamer.polls, 2);
    EXPECT_FALSE(rig->record->contains(QStringLiteral("renamer.resetAutomaticNaming")));

    renamer.applying = false;
    rig->clock->advance(50ms);
    ASSERT_TRUE(waitUntil([&] { return rig->record->contains(QStringLiteral("requestTermination")); }));
    // Polls at 0, 50 and 100 ms; the third finds the renamer idle and the reset goes on.
    EXPECT_EQ(renamer.polls, 3);
}

TEST_F(AppShellResetTest, ASecondResetAndAQuitWhileCleaningUpAreRefused) {
    latches.resize(1);
    // Holds the reset at stopping the server, which keeps the gate at cleaningUp for as long as
    // the test needs.
    rig->stopServer = latches[0].step();
    AppShell& shell = rig->build();
    QuitCoordinator& road = quitRoad(shell);
    shell.startCompleteReset();
    settle();
    EXPECT_EQ(shell.resetTerminationGate().state, State::cleaningUp);

    shell.startCompleteReset();
    EXPECT_EQ(road.requestQuit(QuitCoordinator::Origin::person), QuitCoordinator::Answer::refused);
    EXPECT_EQ(road.requestQuit(QuitCoordinator::Origin::signal), QuitCoordinator::Answer::refused);
    settle();
    EXPECT_EQ(rig->record->count(QStringLiteral("stopMonitoring")), 1);
    EXPECT_FALSE(rig->record->contains(QStringLiteral("stopHotKey")));
    // A refused quit goes no further: it neither stops the hot key nor counts the work in
    // progress.
    EXPECT_FALSE(rig->record->contains(QStringLiteral("workCounts")));

    latches[0].release();
    ASSERT_TRUE(waitUntil([&] { return shell.resetTerminationGate().state == State::prepared; }));
    // A reset that has finished is not started again either; the count of stopMonitoring stays at
    // 1.
    shell.startCompleteReset();
    settle();
    EXPECT_EQ(rig->record->count(QStringLiteral("stopMonitoring")), 1);
    EXPECT_EQ(road.requestQuit(QuitCoordinator::Origin::person), QuitCoordinator::Answer::terminateNow);
    EXPECT_EQ(rig->record->count(QStringLiteral("exitApplication")), 1);
}

} // namespace
} // namespace glimmerdeck::app::rigs
