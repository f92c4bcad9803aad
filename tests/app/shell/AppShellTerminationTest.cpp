/*
 * Tests the clean-up before quitting, a race between several clean-up children and a time limit,
 * on a clock that moves only when the test advances it. prepare() starts the coroutine and leaves
 * its outcome in a shared optional, settle() runs what can run without time passing, and an
 * advance of the clock then decides the race. The steps taken are read from the rig's record and
 * the result from the log. A child that never ends is played by a latch, which TearDown opens.
 */
#include "app/shell/ShellRig.h"

#include "support/LoggedTempRootTest.h"

#include <gtest/gtest.h>

namespace glimmerdeck::app::rigs {
namespace {

using glimmerdeck::test::waitUntil;

class AppShellTerminationTest : public glimmerdeck::test::LoggedTempRootTest {
protected:
    void TearDown() override {
        // Opened first so that a stuck child can still end, and drained while the rig it uses is
        // alive.
        for (Latch& latch : latches) latch.release();
        glimmerdeck::test::drainBackgroundWork();
        rig.reset();
        LoggedTempRootTest::TearDown();
    }

    ShellRig& makeRig() {
        rig = std::make_unique<ShellRig>(root());
        return *rig;
    }
    QStringList terminationLines() const { return logMessages().filter(QStringLiteral("Termination cleanup")); }

    // Starts the preparation and records its outcome once it has one.
    std::shared_ptr<std::optional<TerminationPreparationOutcome>> prepare(AppShell& shell) {
        // Shared by the test and the coroutine, so it stays valid whichever ends first. An empty
        // optional means that the race is still open.
        auto outcome = std::make_shared<std::optional<TerminationPreparationOutcome>>();
        // The lambda captures nothing and gets all it needs as parameters: the coroutine keeps its
        // parameters, while captures would die with the temporary lambda at the end of this
        // statement. The shell is passed by reference and must outlive the coroutine. The returned
        // task is not kept; a QCoro task starts at once and runs on without it.
        [](AppShell& shell, std::shared_ptr<std::optional<TerminationPreparationOutcome>> out) -> QCoro::Task<> {
            *out = co_await shell.prepareForTermination(AppShell::terminationTimeLimit);
        }(shell, outcome);
        return outcome;
    }
    // Lets every task that can go on run, without moving the clock.
    void settle() { glimmerdeck::test::drainBackgroundWork(); }

    std::vector<Latch> latches;
    std::unique_ptr<ShellRig> rig;
};

// Which clean-up child never ends, if any; the others take 0.2 s.
enum class Stuck { none, processingRun, modelWork, enrichment, server };

// `advance` is how far the clock jumps in a single step, and `line` is the complete log line
// expected for it.
struct TerminationCase {
    const char* name;
    Stuck stuck;
    Nanoseconds advance;
    TerminationPreparationOutcome outcome;
    const char* line;
};

void PrintTo(const TerminationCase& c, std::ostream* out) { *out << c.name; }

class TerminationCases : public AppShellTerminationTest, public ::testing::WithParamInterface<TerminationCase> {};

TEST_P(TerminationCases, RacesTheChildrenAgainstThreeSeconds) {
    const TerminationCase& c = GetParam();
    ShellRig& r = makeRig();
    r.library.counts = {12, 3, 2};
    auto ended = std::make_shared<QStringList>();
    // At most one child is stuck in a case, so one latch is enough.
    latches.resize(1);
    const auto childStep = [&](Stuck which, const char* name) {
        // The stuck child waits on the latch and never adds its name to `ended`; the others add
        // theirs after 200 ms on the test clock.
        return c.stuck == which ? latches[0].step() : timedStep(r.clock, 200ms, ended, QString::fromLatin1(name));
    };
    r.library.processingTask = ScriptedShellLibrary::runUntil(childStep(Stuck::processingRun, "run"));
    r.models.cancelActiveWorkAndWait = childStep(Stuck::modelWork, "models");
    r.models.cancelLowOCREnrichmentAndWait = childStep(Stuck::enrichment, "enrichment");
    r.stopServer = childStep(Stuck::server, "server");
    AppShell& shell = r.build();

    const auto outcome = prepare(shell);
    // Lets the children and the time limit reach their waits before time moves. With the clock
    // still, no outcome can exist yet.
    settle();
    EXPECT_FALSE(outcome->has_value());
    // One jump can pass several deadlines at once: 3004 ms wakes the three timed children and the
    // limit, and the stuck child makes it a timeout. 2999 ms wakes all four children but not the
    // limit.
    r.clock->advance(c.advance);
    ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(**outcome, c.outcome);
    settle();
    EXPECT_EQ(r.clock->sleeperCount(), 0u); // the time limit's wait ended with the race
    EXPECT_EQ(terminationLines(), QStringList{QString::fromLatin1(c.line)});
    // A stuck child does not hold up the others: the remaining three still end.
    EXPECT_EQ(ended->size(), c.stuck == Stuck::none ? 4 : 3);

    // Nothing is recorded later: the losing side of the race is cancelled or cut off.
    r.clock->advance(10s);
    settle();
    EXPECT_EQ(**outcome, c.outcome);
    EXPECT_EQ(terminationLines().size(), 1);
    EXPECT_EQ(r.clock->sleeperCount(), 0u);
}

// The logged time is where the clock stands when the race is decided, not when a child was due:
// children due at 200 ms are logged with 2.999s after a jump of 2999 ms. The figures 12, 3 and 2
// are the work counts given to the library in the test body.
INSTANTIATE_TEST_SUITE_P(
    AppShell, TerminationCases,
    ::testing::Values(
        TerminationCase{"AllChildrenEndInTime", Stuck::none, 200ms, TerminationPreparationOutcome::completed,
                        "Termination cleanup completed after 0.200s (queued: 12, in-flight: 3, retries: 2)"},
        TerminationCase{"EndJustBeforeTheLimit", Stuck::none, 2999ms, TerminationPreparationOutcome::completed,
                        "Termination cleanup completed after 2.999s (queued: 12, in-flight: 3, retries: 2)"},
        TerminationCase{"RunNeverEnds", Stuck::processingRun, 3004ms, TerminationPreparationOutcome::timedOut,
                        "Termination cleanup timed out after 3.004s (queued: 12, in-flight: 3, retries: 2)"},
        TerminationCase{"ModelWorkNeverEnds", Stuck::modelWork, 3004ms, TerminationPreparationOutcome::timedOut,
                        "Termination cleanup timed out after 3.004s (queued: 12, in-flight: 3, retries: 2)"},
        TerminationCase{"EnrichmentNeverEnds", Stuck::enrichment, 3001ms, TerminationPreparationOutcome::timedOut,
                        "Termination cleanup timed out after 3.001s (queued: 12, in-flight: 3, retries: 2)"},
        TerminationCase{"ServerNeverStops", Stuck::server, 3004ms, TerminationPreparationOutcome::timedOut,
                        "Termination cleanup timed out after 3.004s (queued: 12, in-flight: 3, retries: 2)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppShellTerminationTest, StepsRunInOrderAndTheChildrenSideBySide) {
    ShellRig& r = makeRig();
    AppShell& shell = r.build();
    const auto outcome = prepare(shell);
    // The clock is not advanced here; the rig's own steps end without any time passing.
    ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(**outcome, TerminationPreparationOutcome::completed);
    const QStringList before{QStringLiteral("workCounts"), QStringLiteral("beginTerminationQuiesce"),
                             QStringLiteral("prepareSessionForTermination"), QStringLiteral("cancelActiveWork")};
    EXPECT_EQ(r.record->mid(0, 4), before);
    // The first four steps have a fixed order. The children run side by side and may report in any
    // order, so their names are sorted before the comparison.
    QStringList children = r.record->mid(4);
    children.sort();
    EXPECT_EQ(children, (QStringList{QStringLiteral("cancelActiveWorkAndWait"),
                                     QStringLiteral("cancelLowOCREnrichmentAndWait"), QStringLiteral("stopServer")}));
}

TEST_F(AppShellTerminationTest, ASecondCallSharesTheFirstOutcome) {
    ShellRig& r = makeRig();
    latches.resize(1);
    // The stuck server keeps the race open, so that the second call arrives while the first is
    // still undecided.
    r.stopServer = latches[0].step();
    AppShell& shell = r.build();
    const auto first = prepare(shell);
    settle();
    const auto second = prepare(shell);
    settle();
    EXPECT_FALSE(second->has_value());
    // Exactly the limit is enough to time out, and it counts from the first call for both.
    r.clock->advance(3s);
    ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }));
    EXPECT_EQ(**first, TerminationPreparationOutcome::timedOut);
    EXPECT_EQ(**second, TerminationPreparationOutcome::timedOut);
    // Counts of one show that the second call joined the running preparation and did not start its
    // own.
    EXPECT_EQ(r.record->count(QStringLiteral("workCounts")), 1);
    EXPECT_EQ(r.record->count(QStringLiteral("beginTerminationQuiesce")), 1);
    EXPECT_EQ(terminationLines().size(), 1);

    // Once decided, a later call answers at once.
    const auto third = prepare(shell);
    // The clock stays put: a new race with the server still stuck would need another three seconds
    // and never answer here.
    ASSERT_TRUE(waitUntil([&] { return third->has_value(); }));
    EXPECT_EQ(**third, TerminationPreparationOutcome::timedOut);
}

TEST_F(AppShellTerminationTest, AfterAResetThePreparationOnlyLogsTheSkip) {
    ShellRig& r = makeRig();
    AppShell& shell = r.build();
    // Sets the gate by hand to the state the shell treats as after a complete reset, so no reset
    // has to be run.
    shell.resetTerminationGate().state = ResetTerminationGate::State::prepared;
    const auto outcome = prepare(shell);
    // No wait here: the outcome must be there when prepare() returns, so the coroutine has to
    // finish without suspending.
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ(**outcome, TerminationPreparationOutcome::completed);
    // An empty record shows that not even the work counts were asked for, and the log has the skip
    // line in place of the usual clean-up line.
    EXPECT_TRUE(r.record->isEmpty());
    EXPECT_EQ(logMessages().filter(QStringLiteral("Skipping duplicate termination cleanup after complete app reset")).size(), 1);
    EXPECT_TRUE(terminationLines().isEmpty());
}

} // namespace
} // namespace glimmerdeck::app::rigs
