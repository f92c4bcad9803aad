#include "descriptions/VisualWorkerProcess.h"

#include "ScriptedVisualWorker.h"
#include "descriptions/VisualDescriptionError.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace glimmerdeck::descriptions {
namespace {

bool isReaped(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

class VisualWorkerProcessTest : public glimmerdeck::test::TempRootTest {
protected:
    std::shared_ptr<VisualWorkerProcess> startScript(const QStringList& commands) {
        return VisualWorkerProcess::start(test::scriptedWorkerPath(),
                                          test::writeScript(path(QStringLiteral("script")), commands), 1);
    }

    // Everything the worker printed, once it has ended.
    static QByteArray outputAtEnd(VisualWorkerProcess& process) {
        EXPECT_TRUE(glimmerdeck::test::waitUntil(
            [&] { return !process.isRunning() && process.output().reachedEndOfFile(); }));
        return process.output().storage();
    }
};

TEST_F(VisualWorkerProcessTest, TheWorkerGetsTheNullDeviceAndThePipeAndNothingElse) {
    // A descriptor this process leaves open across exec must still not reach the worker.
    const int inheritable = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(inheritable, 0);
    const auto process = startScript({QStringLiteral("describe-fds")});
    ::close(inheritable);

    const QList<QByteArray> lines = outputAtEnd(*process).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << outputAtEnd(*process).constData();
    EXPECT_EQ(lines[0], "0 /dev/null");
    EXPECT_TRUE(lines[1].startsWith("1 pipe:[")) << lines[1].constData();
    EXPECT_EQ(lines[2], "2 /dev/null");
    EXPECT_EQ(process->exitStatus(), platform::ChildExit{});
}

TEST_F(VisualWorkerProcessTest, DroppingARunningWorkerKillsAndReapsIt) {
    auto process = startScript({QStringLiteral("hang")});
    const pid_t pid = process->pid();
    ASSERT_TRUE(process->isRunning());
    process.reset();
    EXPECT_TRUE(isReaped(pid));
}

TEST_F(VisualWorkerProcessTest, KillEndsTheWorkerAndItsOutput) {
    const auto process = startScript({QStringLiteral("hang")});
    process->kill();
    EXPECT_FALSE(process->isRunning());
    EXPECT_EQ(process->exitStatus(), (platform::ChildExit{true, SIGKILL}));
    EXPECT_TRUE(isReaped(process->pid()));
    EXPECT_TRUE(glimmerdeck::test::waitUntil([&] { return process->output().reachedEndOfFile(); }));
}

TEST_F(VisualWorkerProcessTest, AMissingOrUnusableExecutableIsUnavailable) {
    QFile plain(path(QStringLiteral("not-executable")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString& executable : {QString(), path(QStringLiteral("missing")), root(), plain.fileName()}) {
        SCOPED_TRACE(qPrintable(executable));
        try {
            VisualWorkerProcess::start(executable, path(QStringLiteral("request.json")), 1);
            ADD_FAILURE() << "started";
        } catch (const VisualDescriptionError& error) {
            EXPECT_EQ(error.kind(), VisualDescriptionError::Kind::workerUnavailable);
        }
    }
}

TEST_F(VisualWorkerProcessTest, AStartFailureCarriesThePlatformText) {
    QFile notAProgram(path(QStringLiteral("not-a-program")));
    ASSERT_TRUE(notAProgram.open(QIODevice::WriteOnly));
    notAProgram.write("\x01\x02\x03 not a program\n");
    notAProgram.close();
    ASSERT_TRUE(notAProgram.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    try {
        VisualWorkerProcess::start(notAProgram.fileName(), path(QStringLiteral("request.json")), 1);
        ADD_FAILURE() << "started";
    } catch (const VisualWorkerLaunchError& error) {
        EXPECT_EQ(error.errorNumber(), ENOEXEC);
        EXPECT_EQ(error.description(), QString::fromLocal8Bit(std::strerror(ENOEXEC)));
    }
}

TEST_F(VisualWorkerProcessTest, TheBundledWorkerSitsBesideTheApp) {
    EXPECT_EQ(VisualWorkerProcess::bundledExecutablePath(),
              QCoreApplication::applicationDirPath() + QStringLiteral("/GlimmerdeckVisualDescriptionWorker"));
}

} // namespace
} // namespace glimmerdeck::descriptions
