/*
 * Follows a quit request from the question put to a person, through the clean-up, to the way the
 * process is left. requestQuit() answers at once, and an accepted quit goes on in the background
 * until outcome() has a value, so the tests wait for that before they read the rig's record of
 * steps. A scripted confirmation stands in for the message box and the rig's clock is moved by
 * hand. Separate tests cover the real message box, the signal watcher and a child process that
 * really exits.
 */
#include "app/lifecycle/QuitRoadTest.h"

#include "app/desktop/TerminationSignalWatcher.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <utility>

namespace glimmerdeck::app::rigs {
namespace {

using glimmerdeck::test::waitUntil;
using Answer = QuitCoordinator::Answer;
using Origin = QuitCoordinator::Origin;

// Answers the question with a fixed choice and counts how often it was asked; `whileAsked` runs while
// the question is on screen, as the events of its nested loop would.
class ScriptedConfirmation final : public QuitConfirmation {
public:
    explicit ScriptedConfirmation(bool quitAnyway) : m_quitAnyway(quitAnyway) {}
    bool confirmQuitWithPendingWork() override {
        // Counted before the callback runs, so a question asked from inside it would show up as a
        // second one.
        ++asked;
        // The callback is taken out of the member before it is called; if it led to another
        // question, it would not run again and recurse.
        if (whileAsked) std::exchange(whileAsked, {})();
        return m_quitAnyway;
    }
    int asked = 0;
    std::function<void()> whileAsked;

private:
    bool m_quitAnyway;
};

class QuitCoordinatorTest : public QuitRoadTest {
protected:
    // Makes a new confirmation each time, so its count starts at zero. The fixture keeps a share
    // of it for the test to read, and `whileAsked` can be set only after this call.
    QuitCoordinator& build(bool quitAnyway) {
        confirmation = std::make_shared<ScriptedConfirmation>(quitAnyway);
        return quitRoad(rig->build(), confirmation);
    }

    std::shared_ptr<ScriptedConfirmation> confirmation;
};

struct QuitCase {
    const char* name;
    Origin origin;
    bool pendingWork;
    bool quitAnyway;
    Answer answer;
    // How many times the question is expected to be put.
    int asked;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of the bytes
// of the struct.
void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }

class QuitCases : public QuitCoordinatorTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitCases, AsksOnlyAPersonWhoQuitsWithWorkPending) {
    const QuitCase& c = GetParam();
    rig->library.pendingWork = c.pendingWork;
    QuitCoordinator& road = build(c.quitAnyway);
    EXPECT_EQ(road.requestQuit(c.origin), c.answer);
    EXPECT_EQ(confirmation->asked, c.asked);
    if (c.answer == Answer::refused) {
        // Background work is drained first, so that a step started in spite of the refusal would
        // be in the record by now.
        glimmerdeck::test::drainBackgroundWork();
        EXPECT_TRUE(rig->record->isEmpty());
        return;
    }
    ASSERT_TRUE(waitUntil([&] { return road.outcome().has_value(); }));
    EXPECT_EQ(*road.outcome(), TerminationPreparationOutcome::completed);
    // A clean-up that ends in time leaves through exitApplication as its last step. flushLog
    // belongs to the timed-out way out, which is tested further down.
    EXPECT_EQ(rig->record->first(), QStringLiteral("stopHotKey"));
    EXPECT_EQ(rig->record->last(), QStringLiteral("exitApplication"));
    EXPECT_FALSE(rig->record->contains(QStringLiteral("flushLog")));
}

// The signal case has quitAnyway false on purpose: if the question were put, the answer would be
// refused instead of later. The names become part of the test names, so they may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    QuitCoordinator, QuitCases,
    ::testing::Values(QuitCase{"KeepProcessing", Origin::person, true, false, Answer::refused, 1},
                      QuitCase{"QuitAnyway", Origin::person, true, true, Answer::later, 1},
                      QuitCase{"NothingPending", Origin::person, false, false, Answer::later, 0},
                      QuitCase{"SignalWithWorkPending", Origin::signal, true, false, Answer::later, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuitCoordinatorTest, ASecondRequestWhileTheQuestionIsUpIsRefusedOrStartsTheWindingDownWhenTheWorkEnded) {
    struct Case {
        const char* name;
        bool workEndsWhileAsked;
        bool quitAnyway;
        Answer secondAnswer;
        QuitCoordinator::Phase phaseDuringQuestion;
        Answer firstAnswer;
        bool quits;
    };
    using Phase = QuitCoordinator::Phase;
    // In the third case the work ends while the question is up. The second request finds nothing
    // pending and starts the winding down, so the app quits although the person then chooses Keep
    // Processing and the first request is answered refused.
    const Case cases[] = {
        {"work still pending, Keep Processing", false, false, Answer::refused, Phase::confirming, Answer::refused, false},
        {"work still pending, Quit Anyway", false, true, Answer::refused, Phase::confirming, Answer::later, true},
        {"work ended, Keep Processing", true, false, Answer::later, Phase::preparingWhileConfirming, Answer::refused, true},
        {"work ended, Quit Anyway", true, true, Answer::later, Phase::preparingWhileConfirming, Answer::later, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, since the record and the coordinator's phase would otherwise
        // carry over from the case before.
        rig = std::make_unique<ShellRig>(root());
        rig->library.pendingWork = true;
        QuitCoordinator& road = build(c.quitAnyway);
        std::optional<Answer> second;
        std::optional<QuitCoordinator::Phase> during;
        // Runs inside the first requestQuit() below, while its question is still open, so `second`
        // and `during` are filled in before that call returns. Had it not run, the empty optionals
        // would fail the comparisons.
        confirmation->whileAsked = [&] {
            if (c.workEndsWhileAsked) rig->library.pendingWork = false;
            second = road.requestQuit(Origin::person);
            during = road.phase();
        };
        EXPECT_EQ(road.requestQuit(Origin::person), c.firstAnswer);
        EXPECT_EQ(second, c.secondAnswer);
        EXPECT_EQ(during, c.phaseDuringQuestion);
        EXPECT_EQ(confirmation->asked, 1);
        EXPECT_EQ(road.phase(), c.quits ? Phase::preparing : Phase::running);
        if (c.quits) {
            ASSERT_TRUE(waitUntil([&] { return road.outcome().has_value(); }));
            // Once each, although two requests may both have been answered later: they share one
            // winding down.
            EXPECT_EQ(rig->record->count(QStringLiteral("exitApplication")), 1);
            EXPECT_EQ(rig->record->count(QStringLiteral("stopHotKey")), 1);
        } else {
            glimmerdeck::test::drainBackgroundWork();
            EXPECT_TRUE(rig->record->isEmpty()) << "nothing stops after a refusal";
        }
        // This is the fixture's member, not the case's flag. It is reset while this case's rig
        // still exists, before the next turn replaces it.
        quits.reset();
    }
}

TEST_F(QuitCoordinatorTest, ACleanupOutOfTimeFlushesTheLogAndLeavesAtOnce) {
    latches.resize(1);
    // Nothing in this test opens the latch, so the clean-up stays in this step until its time runs
    // out.
    rig->models.cancelLowOCREnrichmentAndWait = latches[0].step();
    QuitCoordinator& road = build(true);
    EXPECT_EQ(road.requestQuit(Origin::signal), Answer::later);
    // Lets the clean-up get going before the clock moves; a time limit that started after the
    // advance would end too late for the checks below.
    glimmerdeck::test::drainBackgroundWork();
    // A second request while the clean-up runs joins it.
    EXPECT_EQ(road.requestQuit(Origin::person), Answer::later);
    EXPECT_EQ(confirmation->asked, 0);
    // The limit is 3 s: at 2999 ms there is no outcome yet, and one more millisecond brings the
    // timeout.
    rig->clock->advance(2999ms);
    glimmerdeck::test::drainBackgroundWork();
    EXPECT_FALSE(road.outcome().has_value());
    rig->clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return road.outcome().has_value(); }));
    EXPECT_EQ(*road.outcome(), TerminationPreparationOutcome::timedOut);
    // The order counts: the log is flushed before the quick exit, which would leave no later
    // chance for it.
    const QStringList tail = rig->record->mid(rig->record->size() - 2);
    EXPECT_EQ(tail, (QStringList{QStringLiteral("flushLog"), QStringLiteral("quickExit 0")}));
    EXPECT_FALSE(rig->record->contains(QStringLiteral("exitApplication")));
    EXPECT_EQ(rig->record->count(QStringLiteral("stopHotKey")), 1);
    EXPECT_EQ(rig->record->count(QStringLiteral("workCounts")), 1);
}

TEST_F(QuitCoordinatorTest, ATerminationSignalTakesTheRoadWithoutAsking) {
    rig->library.pendingWork = true;
    // The confirmation would refuse, so a signal that led to the question would not end in a quit.
    QuitCoordinator& road = build(false);
    road.watchTerminationSignals();
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return road.outcome().has_value(); }));
    EXPECT_EQ(*road.outcome(), TerminationPreparationOutcome::completed);
    EXPECT_EQ(confirmation->asked, 0);
    EXPECT_EQ(rig->record->last(), QStringLiteral("exitApplication"));
    // The time is 0.000s because the test never advances the rig's clock.
    EXPECT_EQ(logMessages().filter(QStringLiteral("Termination cleanup completed after 0.000s")).size(), 1);
}

// The real way out, in a child process (AppChildModes.cpp) whose worker thread still runs when the
// clean-up runs out of time: the summary line is on disk although the log writer flushes only later on
// its own, and no static is destroyed under the worker (the thread's destructor would abort the process).
TEST_F(QuitCoordinatorTest, ATimedOutQuitLeavesWithItsLogOnDiskWhileAWorkerStillRuns) {
    QProcess child;
    // Standard output is compared exactly, so whatever goes to the error channel must stay out of
    // it.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--timed-out-quit"), path(QStringLiteral("child"))});
    ASSERT_TRUE(child.waitForFinished(60'000));
    const QString errors = QString::fromUtf8(child.readAllStandardError());

    EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()), QStringLiteral("quitting\n"));
    // NormalExit rules out an end by a signal, such as the abort from destroying a running thread.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << errors.toStdString();
    // Sanitizer reports are looked for by text, because some of them leave the exit code at 0.
    EXPECT_FALSE(errors.contains(QStringLiteral("Sanitizer"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("runtime error"))) << errors.toStdString();
    QFile log(path(QStringLiteral("child/Logs/test.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // The summary has to be the last line of the log. Comparing the end of the line allows for
    // whatever the log puts before the message.
    EXPECT_TRUE(lines.last().endsWith(
        QStringLiteral("Termination cleanup timed out after 3.000s (queued: 0, in-flight: 0, retries: 0)")))
        << lines.last().toStdString();
}

// The message box as a person answers it: a button by its text, or Escape.
TEST(QuitConfirmationTest, QuitsOnlyOnQuitAnyway) {
    // The empty string stands for Escape, which must count as Keep Processing.
    const std::vector<std::pair<QString, bool>> answers{
        {QStringLiteral("Quit Anyway"), true}, {QStringLiteral("Keep Processing"), false}, {QString(), false}};
    for (const auto& [button, quits] : answers) {
        // Queued before the box opens, because confirmQuitWithPendingWork() blocks until the box
        // is answered; the timer fires in the box's own event loop.
        QTimer::singleShot(0, [button = button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), QStringLiteral("Glimmerdeck is still processing screenshots"));
            EXPECT_EQ(box->informativeText(),
                      QStringLiteral("Search already works, but some screenshots may not appear until processing "
                                     "finishes. If you quit now, completed work will be saved and the remaining "
                                     "screenshots will resume automatically the next time you open Glimmerdeck."));
            // Pressing Enter without reading must keep the app running.
            EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Keep Processing"));
            if (button.isEmpty()) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton* candidate : box->buttons()) {
                if (candidate->text() == button) candidate->click();
            }
        });
        EXPECT_EQ(QuitConfirmation::messageBox()->confirmQuitWithPendingWork(), quits) << button.toStdString();
    }
}

TEST(TerminationSignalWatcherTest, TermAndIntArriveOnTheEventLoopAndTheOldHandlersReturn) {
    struct sigaction before = {};
    // With no new action given, sigaction() only reads the present handler, to be compared after
    // the watcher is gone.
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
    {
        TerminationSignalWatcher watcher;
        // This must stop the test on failure: without a watcher, the raised SIGTERM would by
        // default end the test process.
        ASSERT_TRUE(watcher.isWatching());
        // Only one watcher holds the signals.
        TerminationSignalWatcher second;
        EXPECT_FALSE(second.isWatching());
        // Made while `second` exists, so the signals must still reach the first watcher. They
        // arrive through the event loop and not inside raise(), hence the wait for both.
        QSignalSpy spy(&watcher, &TerminationSignalWatcher::terminationRequested);
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return spy.size() == 2; }));
        EXPECT_EQ(spy.at(0).at(0).toInt(), SIGTERM);
        EXPECT_EQ(spy.at(1).at(0).toInt(), SIGINT);
    }
    struct sigaction after = {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

} // namespace
} // namespace glimmerdeck::app::rigs
