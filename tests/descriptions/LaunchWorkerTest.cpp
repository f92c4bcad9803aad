/*
 * Runs launchWorker against a scripted child process and checks the reply or error it ends with,
 * when it ends, and that the child is reaped. The fixture's context supplies callbacks that write
 * to one WorkerRun, and the drive coroutine adds the result, the error and the end time to the
 * same record. The child runs in real time, while the polling moves on only when a test advances
 * the virtual clock, so finish waits for the child before each step. A test that starts more than
 * one run has to replace the record first, because a stale done flag would end finish at once.
 */
#include "descriptions/LaunchWorker.h"

#include "ScriptedVisualWorker.h"
#include "core/CpuBudget.h"
#include "core/VirtualClock.h"
#include "descriptions/VisualDescriptionError.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"

#include <QFile>

#include <csignal>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace glimmerdeck::descriptions {
namespace {

using test::replyLineOf;
using test::writeCommand;
using Kind = VisualDescriptionError::Kind;

// What one launchWorker call did, as its callbacks and its end saw it.
struct WorkerRun {
    // Set last, so whoever sees it true can read the result and the end time as well.
    bool done = false;
    std::optional<LowOCRVisualWorkerResponse> response;
    // Once the run is done, either this or the response is set, not both.
    std::exception_ptr error;
    std::shared_ptr<VisualWorkerProcess> process;
    int terminatedCalls = 0;
    // Whether the exit status was already known when onTerminated ran, which shows the order of
    // the two.
    bool endedBeforeTerminatedCall = false;
    Nanoseconds startedAt{};
    Nanoseconds endedAt{};
};

// The script path and the context are taken by value because the coroutine goes on after its
// caller's arguments are gone. The record is a plain pointer and has to outlive the run.
QCoro::Task<> drive(QString scriptPath, VisualWorkerLaunchContext context, WorkerRun* run) {
    // Copied first: the context is moved into launchWorker below, and the clock is still needed
    // for the end time.
    const std::shared_ptr<Clock> clock = context.clock;
    try {
        auto launching = launchWorker(std::move(scriptPath), std::move(context));
        run->response = co_await std::move(launching);
    } catch (...) {
        // Nobody awaits this task, so an exception that left it would go unseen. It is kept for
        // the checks instead.
        run->error = std::current_exception();
    }
    run->endedAt = clock->continuousNow();
    run->done = true;
}

// Empty both without an error and for an exception of another type, so a comparison with an
// expected kind fails in either case.
std::optional<Kind> errorKind(const WorkerRun& run) {
    if (!run.error) return std::nullopt;
    try {
        std::rethrow_exception(run.error);
    } catch (const VisualDescriptionError& error) {
        return error.kind();
    } catch (...) {
        return std::nullopt;
    }
}

bool isCancellation(const WorkerRun& run) {
    if (!run.error) return false;
    try {
        std::rethrow_exception(run.error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// True when `pid` is no child of ours any more: it was reaped, no zombie is left.
bool isReaped(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves a zombie in place, so asking does not reap it and hide the very thing being
    // checked. A running child or a zombie makes waitid return 0; ECHILD means there is nothing
    // left to wait for.
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

// One image with a description and one with an error, so a comparison covers both forms of a
// result.
LowOCRVisualWorkerResponse describedTwo() {
    LowOCRVisualWorkerResponse response;
    response.results.push_back({QStringLiteral("photos://A1B2"), QStringLiteral("A receipt on a desk"), std::nullopt});
    response.results.push_back({QStringLiteral("/pictures/b.png"), std::nullopt, QStringLiteral("bad jpeg")});
    return response;
}

LowOCRVisualWorkerResponse modelLoadFailure() {
    LowOCRVisualWorkerResponse response;
    response.results.push_back({QString(), std::nullopt, QStringLiteral("no model")});
    // This text is what makes throwIfWorkerModelLoadFailed throw; the result above does not matter
    // to it.
    response.fatalError = QStringLiteral("modelLoad");
    return response;
}

class LaunchWorkerTest : public glimmerdeck::test::TempRootTest {
protected:
    VisualWorkerLaunchContext context(QString executable = test::scriptedWorkerPath()) {
        VisualWorkerLaunchContext launch;
        launch.executablePath = std::move(executable);
        launch.clock = m_clock;
        launch.token = m_cancellation.token();
        // Keeping the handle lets tests look at the exit status and the output after the run has
        // ended.
        launch.onStarted = [this](const std::shared_ptr<VisualWorkerProcess>& process) { m_run.process = process; };
        launch.onTerminated = [this](const std::shared_ptr<VisualWorkerProcess>& process) {
            EXPECT_EQ(process, m_run.process);
            m_run.endedBeforeTerminatedCall = process->exitStatus().has_value();
            ++m_run.terminatedCalls;
        };
        return launch;
    }

    // Starts the run on this thread; it goes on until its first sleep.
    void start(const QStringList& commands, VisualWorkerLaunchContext launch) {
        const QString script = test::writeScript(path(QStringLiteral("script")), commands);
        m_run.startedAt = m_clock->continuousNow();
        // Replaces the task of an earlier case, which finish has already seen through to its end.
        m_task.emplace(drive(script, std::move(launch), &m_run));
    }
    void start(const QStringList& commands) { start(commands, context()); }

    // Moves virtual time on in `step`s until the run ends, each step only once `settled` holds in
    // real time (the child has got as far as the case needs), so the outcome never depends on how
    // fast this machine runs the child.
    void finish(const std::function<bool()>& settled, Nanoseconds step = std::chrono::milliseconds(20)) {
        while (!m_run.done) {
            ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return m_run.done || settled(); }));
            // The wait may have ended because the run did, and then no more time should pass.
            if (m_run.done) break;
            // The limit is on the clock's total, which is not reset between the cases of one test.
            // A failed assertion leaves only finish, so the test itself goes on to its own checks.
            ASSERT_LT(m_clock->continuousNow(), std::chrono::seconds(300)) << "the run never ended";
            m_clock->advance(step);
        }
    }

    // The child has ended and its output reached end of file.
    bool exitedAndDrained() const {
        // Both are needed: a child can end while bytes are still unread in the pipe.
        return m_run.process && !m_run.process->isRunning() && m_run.process->output().reachedEndOfFile();
    }

    void expectReapedOnce() const {
        ASSERT_TRUE(m_run.process);
        EXPECT_TRUE(m_run.process->exitStatus().has_value());
        EXPECT_TRUE(isReaped(m_run.process->pid()));
        EXPECT_EQ(m_run.terminatedCalls, 1);
        EXPECT_TRUE(m_run.endedBeforeTerminatedCall);
    }

    // Starts at zero, which is why some tests compare the end time directly with a duration.
    std::shared_ptr<VirtualClock> m_clock = std::make_shared<VirtualClock>();
    CancellationSource m_cancellation;
    WorkerRun m_run;
    std::optional<QCoro::Task<>> m_task;
};

TEST_F(LaunchWorkerTest, ReadsTheReplyOrRejectsTheOutput) {
    const QByteArray reply = replyLineOf(describedTwo());
    const auto& replyPrefix = WorkerContractJSON::kReplyPrefix;
    const QByteArray prefix(replyPrefix.data(), qsizetype(replyPrefix.size()));
    struct Case {
        const char* name;
        QStringList commands;
        std::optional<LowOCRVisualWorkerResponse> expected; // nothing: invalidWorkerResponse
    };
    // Exactly one thing is wrong in each rejected case that has a good reply line. The damaged
    // line still carries the prefix, so the intact reply before it does not count, and one bad
    // byte on another line spoils the whole output.
    const std::vector<Case> cases = {
        {"reply line", {writeCommand(reply + '\n')}, describedTwo()},
        {"no final line feed", {writeCommand(reply)}, describedTwo()},
        {"other lines around it",
         {writeCommand("llama: loading model\n\n"), writeCommand(reply + '\n'), writeCommand("llama: freed\n")},
         describedTwo()},
        {"model load failure is a reply", {writeCommand(replyLineOf(modelLoadFailure()) + '\n')}, modelLoadFailure()},
        {"carriage return before the line feed", {writeCommand(reply + "\r\n")}, std::nullopt},
        {"damaged last prefixed line", {writeCommand(reply + '\n'), writeCommand(reply.chopped(4) + '\n')},
         std::nullopt},
        {"reply then exit status 1", {writeCommand(reply + '\n'), QStringLiteral("exit 1")}, std::nullopt},
        {"silent exit 0", {}, std::nullopt},
        {"invalid UTF-8 before the reply", {writeCommand("\xff\xfe\n"), writeCommand(reply + '\n')}, std::nullopt},
        {"bad Base64", {writeCommand(prefix + "not*base64=\n")}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_run = WorkerRun{};
        start(c.commands);
        finish([&] { return exitedAndDrained(); });
        if (c.expected) {
            ASSERT_TRUE(m_run.response) << (m_run.error ? qPrintable(describe(m_run.error)) : "");
            EXPECT_EQ(*m_run.response, *c.expected);
        } else {
            EXPECT_EQ(errorKind(m_run), Kind::invalidWorkerResponse);
        }
        expectReapedOnce();
        // An ended worker is noticed at the next poll, and its output ends with it: no grace time.
        EXPECT_LT(m_run.endedAt - m_run.startedAt, kVisualWorkerOutputGrace);
    }
}

TEST_F(LaunchWorkerTest, TheModelLoadRuleRejectsOnlyAModelLoadFailure) {
    try {
        throwIfWorkerModelLoadFailed(modelLoadFailure());
        ADD_FAILURE() << "a model load failure passed";
    } catch (const VisualDescriptionError& error) {
        EXPECT_EQ(error.kind(), Kind::workerModelLoadFailed);
    }
    // The same results with another fatal error pass, so the rule goes by the error's text alone.
    LowOCRVisualWorkerResponse otherFailure = modelLoadFailure();
    otherFailure.fatalError = QStringLiteral("worker");
    EXPECT_NO_THROW(throwIfWorkerModelLoadFailed(otherFailure));
    EXPECT_NO_THROW(throwIfWorkerModelLoadFailed(describedTwo()));
}

TEST_F(LaunchWorkerTest, TheWorkerIsToldTheThreadsOfABatchLeaseHeldUntilItIsDead) {
    CpuBudget& budget = CpuBudget::shared();
    // The budget is shared by the whole process, so the test measures differences from this value.
    const int heldBefore = budget.computationThreadsInUse();
    VisualWorkerLaunchContext launch = context();
    std::optional<int> heldAtTermination;
    // The fixture's callback is copied into the new one before being replaced, and called from it,
    // so the usual records are still made.
    launch.onTerminated = [&, terminated = launch.onTerminated](const std::shared_ptr<VisualWorkerProcess>& process) {
        heldAtTermination = budget.computationThreadsInUse() - heldBefore;
        terminated(process);
    };
    start({QStringLiteral("describe-arguments"), QStringLiteral("hang")}, std::move(launch));
    ASSERT_TRUE(glimmerdeck::test::waitUntil(
        [&] { return m_run.process && m_run.process->output().storage().count('\n') == 2; }));

    // Trimming drops the last line feed; without it, two lines would split into three parts, the
    // last one empty.
    const QList<QByteArray> arguments = m_run.process->output().storage().trimmed().split('\n');
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(arguments[0], "--threads");
    bool isNumber = false;
    const int threads = arguments[1].toInt(&isNumber);
    ASSERT_TRUE(isNumber) << arguments[1].constData();
    EXPECT_GE(threads, 1);
    // With 8 cores the limit is 4; with one core, 1 / 2 gives 0 and the maximum raises it to 1.
    EXPECT_LE(threads, std::max(1, budget.cores() / 2)) << "half the cores at most";
    EXPECT_EQ(budget.computationThreadsInUse() - heldBefore, threads) << "the lease is held while the worker runs";

    m_cancellation.cancel();
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return m_run.done; }));
    EXPECT_TRUE(isCancellation(m_run));
    expectReapedOnce();
    EXPECT_EQ(heldAtTermination, threads) << "the lease outlives the worker";
    EXPECT_EQ(budget.computationThreadsInUse(), heldBefore);
}

TEST_F(LaunchWorkerTest, ANeverEndingWorkerIsKilledAtTheDeadlineWithinOnePoll) {
    start({QStringLiteral("hang")});
    // A hanging child has no progress to wait for, so time moves on at once, one poll interval per
    // step. Larger steps could overshoot the upper bound checked below.
    finish([] { return true; }, kVisualWorkerPollInterval);

    EXPECT_EQ(errorKind(m_run), Kind::workerTimedOut);
    EXPECT_GE(m_run.endedAt, kVisualWorkerDeadline);
    EXPECT_LE(m_run.endedAt, kVisualWorkerDeadline + kVisualWorkerPollInterval);
    EXPECT_EQ(m_run.process->exitStatus(), (platform::ChildExit{true, SIGKILL}));
    expectReapedOnce();
}

TEST_F(LaunchWorkerTest, OutputBeyondTheReplyLimitIsDrainedToTheEndAndRejected) {
    constexpr qint64 flood = 8 * 1024 * 1024;
    start({QStringLiteral("flood %1").arg(flood)});
    finish([&] { return exitedAndDrained(); });

    EXPECT_EQ(errorKind(m_run), Kind::invalidWorkerResponse);
    // The worker wrote everything and ended by itself: the full pipe never blocked it.
    EXPECT_EQ(m_run.process->exitStatus(), platform::ChildExit{});
    EXPECT_EQ(m_run.process->output().totalBytesRead(), flood);
    // The drain counts all 8388608 bytes but keeps only the first part up to its limit, so memory
    // stays bounded while the pipe is emptied.
    EXPECT_EQ(m_run.process->output().storage().size(), LowOCRVisualWorkerOutputDrain::storageLimit);
    expectReapedOnce();
}

TEST_F(LaunchWorkerTest, CancellationKillsTheWorkerAndIsNoTimeout) {
    start({QStringLiteral("hang")});
    m_clock->advance(std::chrono::milliseconds(500));
    ASSERT_FALSE(m_run.done);
    m_cancellation.cancel();
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return m_run.done; }));

    EXPECT_TRUE(isCancellation(m_run));
    // The clock has not moved since the cancellation, so the run ended without waiting for another
    // poll.
    EXPECT_EQ(m_clock->continuousNow(), std::chrono::milliseconds(500));
    EXPECT_EQ(m_run.process->exitStatus(), (platform::ChildExit{true, SIGKILL}));
    expectReapedOnce();
}

TEST_F(LaunchWorkerTest, AWorkerKilledFromOutsideEndsTheRunAtTheNextPoll) {
    start({QStringLiteral("hang")});
    m_clock->advance(std::chrono::milliseconds(300));
    m_run.process->kill();
    m_cancellation.cancel();
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return m_run.done; }));

    EXPECT_TRUE(isCancellation(m_run));
    expectReapedOnce();
}

TEST_F(LaunchWorkerTest, ADescendantHoldingTheOutputOpenCostsTheGraceTimeOnly) {
    const QByteArray reply = replyLineOf(describedTwo()) + '\n';
    const QString pidPath = path(QStringLiteral("descendant.pid"));
    start({writeCommand(reply), QStringLiteral("descendant ") + pidPath});
    // End of file cannot be the sign here, because the descendant keeps the pipe open. The byte
    // count shows instead that the whole reply has been read.
    finish([&] {
        return m_run.process && !m_run.process->isRunning() && m_run.process->output().totalBytesRead() == reply.size();
    });

    ASSERT_TRUE(m_run.response);
    EXPECT_EQ(*m_run.response, describedTwo());
    EXPECT_FALSE(m_run.process->output().reachedEndOfFile());
    // The worker's end is seen at the first or second poll; then the whole grace time passes.
    EXPECT_GE(m_run.endedAt, kVisualWorkerOutputGrace);
    EXPECT_LE(m_run.endedAt, kVisualWorkerOutputGrace + kVisualWorkerPollInterval + kVisualWorkerOutputPollInterval);
    expectReapedOnce();

    QFile pidFile(pidPath);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t descendant = pid_t(pidFile.readAll().trimmed().toInt());
    // Unreadable text converts to 0, and kill with 0 would signal the test's own process group.
    ASSERT_GT(descendant, 1);
    ::kill(descendant, SIGKILL);
}

TEST_F(LaunchWorkerTest, AMissingOrUnusableWorkerIsUnavailableAndNothingStarts) {
    QFile plain(path(QStringLiteral("not-executable")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // In order: no path, a path where nothing exists, a directory, and a file without execute
    // permission.
    for (const QString& executable : {QString(), path(QStringLiteral("missing")), root(), plain.fileName()}) {
        SCOPED_TRACE(qPrintable(executable));
        m_run = WorkerRun{};
        start({}, context(executable));
        // No time was advanced, so the failure has to come before the first sleep.
        ASSERT_TRUE(m_run.done);
        EXPECT_EQ(errorKind(m_run), Kind::workerUnavailable);
        EXPECT_FALSE(m_run.process);
        EXPECT_EQ(m_run.terminatedCalls, 0);
    }
}

} // namespace
} // namespace glimmerdeck::descriptions
