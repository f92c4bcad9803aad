/*
 * Drives the screenshot state machine through memory pressure events and checks what the brake
 * does: its level, the resource operations it asks for and the lines it logs. Events enter through
 * the rig's pressure source, a clock moved by hand decides when the 300 s fallback fires, and main
 * thread turns let the queued effects happen before a test looks. Gates hold a run or a restore
 * half way, so that the order of cancelling, releasing and restoring can be seen. The tests that
 * process screenshots also follow the shared ledger, where a batch moves from in flight back to
 * pending and later to processed.
 */
#include "support/processing/StateMachineRig.h"

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::processing;
using namespace glimmerdeck::processing::test;
using Level = MemoryPressureController::PressureLevel;
using Pressure = platform::MemoryPressureEvent;
using State = ScreenshotMachineState;
using glimmerdeck::test::TestGate;

namespace {

// The two arg calls fill the markers in number order, pending first and in flight second:
// arg(0).arg(12) gives "(0 pending, 12 in flight)".
const QString criticalLine = QStringLiteral("Memory brake: SYSTEM-CRITICAL memory pressure — suspending processing (%1 pending, %2 in flight)");
const QString warningLine = QStringLiteral("Memory brake: warning pressure — pausing deferred enrichment");

class StateMachineSuspensionTest : public StateMachineRigTest {
protected:
    Level level() { return machine().memoryPressureController().pressureLevel(); }
    // Picks the brake's lines out of the whole log by prefix and category, in logged order. The
    // parameter skips that many of them from the front, so a size taken earlier serves as a mark;
    // a mark equal to the present size gives an empty list.
    QStringList brakeLines(qsizetype from = 0) const {
        QStringList lines;
        for (const SystemLogEntry& entry : logEntries()) {
            if (entry.message.startsWith(QStringLiteral("Memory brake")) && entry.category == QStringLiteral("appLifecycle")) {
                lines << entry.message;
            }
        }
        return lines.mid(from);
    }
    // Moving the clock alone is not enough: the turns afterwards run what became due on the main
    // thread, so a caller can check its effects at once.
    void advance(std::chrono::seconds by) {
        rig->clock->advance(by);
        runMainThreadTurns();
    }
};

// Each row: events delivered in order (0 = let 300 s pass, -1 = let 299 s pass), then the level, the
// resource operations and the brake's lines.
TEST_F(StateMachineSuspensionTest, LevelTable) {
    constexpr int fallback = 0;
    constexpr int almost = -1;
    // Held as ints so that a row can mix events with the two clock steps, and can join two events
    // with a bitwise or, as the last row does to deliver critical and normal in one set.
    const int normal = int(Pressure::normal), warning = int(Pressure::warning), critical = int(Pressure::critical);
    const QString armed = QStringLiteral("Memory brake armed (pauses enrichment on warning; suspends processing on critical pressure)");
    const QString criticalIdle = criticalLine.arg(0).arg(0);
    // What one row expects after its last step. The operations list the start and the end of a
    // resource change separately, so a change that began but did not finish would show as a
    // missing "done".
    struct Row {
        const char* name;
        std::vector<int> steps;
        Level level;
        QStringList operations;
        QStringList lines;
    };
    // The two rows with "almost" twice differ in which timer counts. Warning, 299 s, warning, 299
    // s stays at warning, because the second warning starts the 300 s again. Critical, 299 s,
    // warning, 299 s ends at normal: the critical timer is left running and fires one second into
    // the second wait.
    const std::vector<Row> rows = {
        {"normal at normal", {normal}, Level::normal, {}, {armed}},
        {"warning", {warning}, Level::warning, {"pause", "pause done"}, {armed, warningLine}},
        {"warning then normal",
         {warning, normal},
         Level::normal,
         {"pause", "pause done", "resume", "resume done"},
         {armed, warningLine, "Memory brake: resuming deferred enrichment (system pressure normalized)"}},
        {"warning twice restarts the timer",
         {warning, almost, warning, almost},
         Level::warning,
         {"pause", "pause done"},
         {armed, warningLine}},
        {"warning then 300 s",
         {warning, fallback},
         Level::normal,
         {"pause", "pause done", "resume", "resume done"},
         {armed, warningLine, "Memory brake: resuming deferred enrichment (fallback timer)"}},
        {"critical", {critical}, Level::critical, {"release", "release done"}, {armed, criticalIdle}},
        {"critical then warning keeps the critical timer",
         {critical, almost, warning, almost},
         Level::normal,
         {"release", "release done", "restore", "restore done"},
         {armed, criticalIdle, "Memory brake: resuming processing (fallback timer, 0 pending)"}},
        {"warning then critical",
         {warning, critical},
         Level::critical,
         {"pause", "pause done", "release", "release done"},
         {armed, warningLine, criticalIdle}},
        {"critical twice releases twice",
         {critical, critical},
         Level::critical,
         {"release", "release done", "release", "release done"},
         {armed, criticalIdle, criticalIdle}},
        {"critical then normal",
         {critical, normal},
         Level::normal,
         {"release", "release done", "restore", "restore done"},
         {armed, criticalIdle, "Memory brake: resuming processing (system pressure normalized, 0 pending)"}},
        {"critical then 300 s",
         {critical, fallback},
         Level::normal,
         {"release", "release done", "restore", "restore done"},
         {armed, criticalIdle, "Memory brake: resuming processing (fallback timer, 0 pending)"}},
        {"critical and normal in one set",
         {critical | normal},
         Level::normal,
         {"release", "release done", "restore", "restore done"},
         {armed, criticalIdle, "Memory brake: resuming processing (system pressure normalized, 0 pending)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The old rig is destroyed before the new one is built. With the assignment alone,
        // make_unique would construct the new rig while the old one still existed over the same
        // root.
        rig.reset();
        rig = std::make_unique<StateMachineRig>(root());
        // Taken before the launch, so that the armed line belongs to this row while the lines of
        // earlier rows are skipped.
        const qsizetype mark = brakeLines().size();
        rig->launch();
        for (int step : row.steps) {
            // The two clock steps are sorted out first; what is left is a set of event bits and
            // goes to the brake as it is.
            if (step == fallback) {
                advance(std::chrono::seconds(300));
            } else if (step == almost) {
                advance(std::chrono::seconds(299));
            } else {
                rig->deliverPressure(platform::MemoryPressureEvents::fromInt(step));
            }
        }
        EXPECT_EQ(level(), row.level);
        EXPECT_EQ(rig->resources->operations, row.operations);
        EXPECT_EQ(brakeLines(mark), row.lines);
    }
}

TEST_F(StateMachineSuspensionTest, ArmingTwiceMakesOneSourceWhoseEventsArriveOnTheMainThreadLater) {
    machine().armMemoryBrake();
    machine().armMemoryBrake();
    ASSERT_EQ(rig->pressureSources.size(), 1u);
    EXPECT_TRUE(rig->pressureSources[0]->isStarted());
    EXPECT_EQ(brakeLines().count("Memory brake armed (pauses enrichment on warning; suspends processing on critical pressure)"), 1);

    // Delivered at the source itself, so the moment between the event's arrival and its handling
    // on the main thread can be observed.
    rig->pressureSources[0]->deliver(Pressure::warning);
    EXPECT_EQ(level(), Level::normal); // still queued for the main thread
    runMainThreadTurns();
    EXPECT_EQ(level(), Level::warning);
}

// Critical pressure while a run holds 12 screenshots, 2 of them already processed: the run is
// cancelled, 10 go back to the queue, the machine waits in ready and the release waits for the run.
// Screenshots found meanwhile are only queued; normal pressure starts them all.
TEST_F(StateMachineSuspensionTest, CriticalPressureRequeuesTheRunAndNormalPressureResumesIt) {
    rig->launch();
    machine().setInitialLoadComplete(true);
    auto gate = std::make_shared<TestGate>();
    // The gate keeps the batch inside the processing service, so the pressure meets a run that is
    // really in flight.
    rig->processing->processGate = gate;
    const auto batch = shots(12);
    machine().handle(ScreenshotMachineEvent::assetsDetected(setOf(batch), false));
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->running == 1; }));
    ASSERT_EQ(machine().currentState(), State::processingBackground(12));
    const auto run = machine().processingTask();
    // Marks two members as processed behind the run's back. They must not return to the queue,
    // which leaves 12 - 2 = 10 to hand back.
    rig->ledger->processedAssetIDs.insert(batch[0].id());
    rig->ledger->processedAssetIDs.insert(batch[5].id());

    rig->deliverPressure(Pressure::critical);
    EXPECT_EQ(level(), Level::critical);
    EXPECT_TRUE(run->isCancelled());
    EXPECT_EQ(machine().currentState(), State::ready());
    EXPECT_EQ(ledger().pendingAssets.size(), 10u);
    EXPECT_FALSE(ledger().pendingAssets.contains(batch[5].id()));
    EXPECT_TRUE(ledger().inFlightBatchAssets.isEmpty());
    EXPECT_TRUE(ledger().pendingOrProcessingIDs.isEmpty());
    // The critical line counts the batch before it is handed back, hence 0 pending and 12 in
    // flight; the 10 follow in a line of their own.
    EXPECT_EQ(brakeLines(), (QStringList{"Memory brake armed (pauses enrichment on warning; suspends processing on critical pressure)",
                                         criticalLine.arg(0).arg(12), "Memory brake: re-queued 10 in-flight asset(s)"}));
    // The release is given the cancelled run to wait for. Until the gate opens that run cannot
    // finish, so "release done" comes only after it.
    ASSERT_EQ(rig->resources->releasedRuns.size(), 1u);
    EXPECT_EQ(rig->resources->releasedRuns[0], run);

    rig->detect({fileShot("late.png")});
    EXPECT_EQ(brakeLines().last(), "Memory brake: queued 1 assets while suspended");
    EXPECT_EQ(machine().currentState(), State::ready());

    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return run->isFinished() && rig->resources->operations.size() == 2; }));
    EXPECT_EQ(rig->resources->operations, (QStringList{"release", "release done"}));
    EXPECT_EQ(ledger().processedAssetIDs.size(), 2u); // the cancelled run applied nothing
    EXPECT_EQ(rig->processing->batches.size(), 1u);

    rig->deliverPressure(Pressure::normal);
    // The 10 handed back and the late one make 11, and the resumed run takes them as one batch.
    // With the two marked by hand the ledger ends at 13.
    EXPECT_EQ(brakeLines().last(), "Memory brake: resuming processing (system pressure normalized, 11 pending)");
    ASSERT_TRUE(rig->settled());
    ASSERT_EQ(rig->processing->batches.size(), 2u);
    EXPECT_EQ(rig->processing->batches[1].size(), 11);
    EXPECT_EQ(ledger().processedAssetIDs.size(), 13u);
    EXPECT_EQ(machine().currentState(), State::idle());
}

// Critical pressure and no further event: 300 s later the brake lets go, the queued screenshot is
// processed and the network retry is asked again.
TEST_F(StateMachineSuspensionTest, TheFallbackTimerEndsCriticalPressureAndStartsTheQueuedWork) {
    rig->launch();
    rig->network->online = false;
    // Sends the first screenshot to the network retry, where it stays because the rig is offline.
    // It is therefore not among the pending ones counted further down.
    rig->processing->outcome = [](const QList<library::ScreenshotSource>& assets) {
        ScreenshotProcessingService::ProcessingResult result;
        result.networkFailedAssets.append(assets[0]);
        return result;
    };
    rig->detect({fileShot("offline.png")});
    ASSERT_TRUE(rig->settled());
    ASSERT_EQ(machine().networkRetryController().pendingCount(), 1);
    rig->processing->outcome = nullptr;

    rig->deliverPressure(Pressure::critical);
    rig->detect({fileShot("queued.png")});
    // One second short of the fallback, so the brake must still hold; the next second completes
    // the 300.
    advance(std::chrono::seconds(299));
    EXPECT_EQ(level(), Level::critical);
    EXPECT_EQ(ledger().pendingAssets.size(), 1u);

    advance(std::chrono::seconds(1));
    EXPECT_EQ(level(), Level::normal);
    EXPECT_EQ(brakeLines().last(), "Memory brake: resuming processing (fallback timer, 1 pending)");
    // The resume does ask for the network retry, and this line is the refusal, since the network
    // is still offline.
    EXPECT_EQ(logged("StateMachine: Not scheduling network retry while offline (memory pressure resumed)"), 1);
    ASSERT_TRUE(rig->settled());
    EXPECT_TRUE(ledger().processedAssetIDs.contains(fileShot("queued.png").id()));
    EXPECT_EQ(machine().currentState(), State::idle());
}

// Critical, normal, critical: the second release overtakes the resume, whose completion never runs.
TEST_F(StateMachineSuspensionTest, AReleaseOvertakingTheResumeKeepsTheBrakeCritical) {
    rig->launch();
    rig->deliverPressure(Pressure::critical);
    auto gate = std::make_shared<TestGate>();
    // Stops the restore between its start and its end, which leaves a window for the second
    // critical event.
    rig->resources->restoreGate = gate;
    rig->deliverPressure(Pressure::normal);
    ASSERT_EQ(rig->resources->operations, (QStringList{"release", "release done", "restore"}));
    EXPECT_EQ(level(), Level::critical); // until the restore completes
    rig->deliverPressure(Pressure::critical);
    EXPECT_EQ(rig->resources->operations.size(), 3); // the second release waits for the restore

    gate->open();
    runMainThreadTurns();
    EXPECT_EQ(rig->resources->operations, (QStringList{"release", "release done", "restore", "restore done", "release", "release done"}));
    EXPECT_EQ(level(), Level::critical);
    // The resuming line belongs to the completion of the resume. Its absence shows that the
    // overtaken completion did not run, even though the restore itself finished.
    for (const QString& line : brakeLines()) EXPECT_FALSE(line.startsWith("Memory brake: resuming")) << line.toStdString();
    // The new fallback timer still ends the episode.
    advance(std::chrono::seconds(300));
    EXPECT_EQ(level(), Level::normal);
    EXPECT_EQ(brakeLines().last(), "Memory brake: resuming processing (fallback timer, 0 pending)");
}

} // namespace
