/*
 * Runs real system programs through ChildProcess and checks how they start, end and are cleaned
 * up. Starting is judged by what the child itself sees: its descriptors, its signal masks and the
 * error when a program cannot run. Ending is judged by the recorded exit status together with
 * isReaped, which asks the kernel whether the pid is still a child of this process.
 */
#include "platform/process/ChildProcess.h"

#include "support/EventLoopWait.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace glimmerdeck::platform {
namespace {

using namespace std::chrono_literals;

// True when `pid` is no child of ours any more: it was reaped, no zombie is left.
bool isReaped(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves an ended child waitable, so the check does not itself do the reaping it looks
    // for. With WNOHANG a child still running makes the call return 0, which counts as not reaped.
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

// Runs a program with its standard output into a pipe and returns what it printed once it ended.
QByteArray outputOf(const QString& program, const QStringList& arguments) {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // This process must close its own write end once the child has one, or the read loop would
    // never see the end of the pipe. The pipe is drained before waiting, since a child that fills
    // it would block and not exit.
    auto child = ChildProcess::spawn(program, arguments, ends[1]);
    ::close(ends[1]);
    QByteArray output;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(ends[0], buffer, sizeof buffer)) > 0) output.append(buffer, count);
    ::close(ends[0]);
    EXPECT_TRUE(child->waitForExit(10s));
    // A default ChildExit stands for a normal exit with code 0.
    EXPECT_EQ(child->exitStatus(), ChildExit{});
    return output;
}

std::unique_ptr<ChildProcess> startSleeper() {
    // Sleeps far longer than the 10 s a test waits, so an end seen in time comes from a signal and
    // not from the program finishing.
    return ChildProcess::spawn(QStringLiteral("/bin/sleep"), {QStringLiteral("60")}, STDOUT_FILENO);
}

TEST(ChildProcess, AnEndedChildIsReapedWithItsStatus) {
    auto child = ChildProcess::spawn(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")},
                                     STDOUT_FILENO);
    ASSERT_TRUE(test::waitUntil([&] { return !child->isRunning(); }));
    EXPECT_EQ(child->exitStatus(), (ChildExit{false, 3}));
    EXPECT_TRUE(isReaped(child->pid()));
    // The status read before must survive this call: still exit code 3, not a death by SIGKILL.
    child->kill(); // nothing left to kill
    EXPECT_EQ(child->exitStatus(), (ChildExit{false, 3}));
}

TEST(ChildProcess, KillEndsAndReapsTheChildOnce) {
    auto child = startSleeper();
    EXPECT_TRUE(child->isRunning());
    EXPECT_FALSE(child->exitStatus());
    EXPECT_FALSE(child->waitForExit(10ms));
    child->kill();
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(child->exitStatus(), (ChildExit{true, SIGKILL}));
    EXPECT_TRUE(isReaped(child->pid()));
    // The child is reaped and the system may give its pid to another process, so later calls must
    // leave the first result as it is.
    child->kill();
    child->signal(SIGTERM);
    EXPECT_EQ(child->exitStatus(), (ChildExit{true, SIGKILL}));
}

TEST(ChildProcess, ASignalReachesTheChild) {
    auto child = startSleeper();
    child->signal(SIGTERM);
    ASSERT_TRUE(child->waitForExit(10s));
    EXPECT_EQ(child->exitStatus(), (ChildExit{true, SIGTERM}));
    EXPECT_TRUE(isReaped(child->pid()));
}

TEST(ChildProcess, DroppingARunningChildKillsAndReapsIt) {
    auto child = startSleeper();
    // Copied now, because the object that knows the pid is gone after reset.
    const pid_t pid = child->pid();
    ASSERT_TRUE(child->isRunning());
    child.reset();
    EXPECT_TRUE(isReaped(pid));
}

TEST(ChildProcess, TheChildGetsOnlyTheStandardDescriptors) {
    // A descriptor this process leaves open across exec must still not reach the child.
    const int inheritable = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(inheritable, 0);
    // $$ expands to the shell's own pid, so the listing shows the descriptors of the process that
    // was spawned.
    const QByteArray listing =
        outputOf(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("ls /proc/$$/fd")});
    ::close(inheritable);
    EXPECT_EQ(listing, "0\n1\n2\n");
}

TEST(ChildProcess, TheChildStartsWithNoSignalBlockedOrIgnored) {
    // A blocked signal and an ignored one both pass through fork and exec by default, so one of
    // each is set up here for the child to inherit unless spawning resets them.
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
    const auto previousHandler = std::signal(SIGUSR2, SIG_IGN);
    const QByteArray status = outputOf(QStringLiteral("/bin/grep"),
                                       {QStringLiteral("^Sig\\(Blk\\|Ign\\)"), QStringLiteral("/proc/self/status")});
    // Restored before the first ASSERT, which could leave the test early and keep the changed
    // signal state for later tests.
    std::signal(SIGUSR2, previousHandler);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    // Masks of /proc/<pid>/status, bit n - 1 for signal n; the C library's own signals above 31 aside.
    const QList<QByteArray> lines = status.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << status.constData();
    EXPECT_TRUE(lines[0].startsWith("SigBlk:"));
    EXPECT_TRUE(lines[1].startsWith("SigIgn:"));
    for (const QByteArray& line : lines) {
        SCOPED_TRACE(line.constData());
        bool ok = false;
        // The mask is hexadecimal text after a tab. 0x7fffffff covers signals 1 to 31; where
        // SIGUSR1 is 10, leaving it blocked would show as 0x200.
        const qulonglong mask = line.sliced(line.indexOf('\t') + 1).toULongLong(&ok, 16);
        ASSERT_TRUE(ok);
        EXPECT_EQ(mask & 0x7fffffffULL, 0u);
    }
}

TEST(ChildProcess, AStartFailureCarriesThePlatformText) {
    struct Case {
        const char* program;
        int error;
    };
    // /proc/self/status is a readable file but no program.
    for (const Case& c : {Case{"/nonexistent/program", ENOENT}, Case{"/proc/self/status", EACCES}}) {
        SCOPED_TRACE(c.program);
        try {
            ChildProcess::spawn(QString::fromLatin1(c.program), {}, STDOUT_FILENO);
            // Reached only if spawn returns instead of throwing, which is a failure in itself.
            ADD_FAILURE() << "started";
        } catch (const ChildProcessError& error) {
            EXPECT_EQ(error.errorNumber(), c.error);
            EXPECT_EQ(error.description(), QString::fromLocal8Bit(std::strerror(c.error)));
        }
    }
}

} // namespace
} // namespace glimmerdeck::platform
