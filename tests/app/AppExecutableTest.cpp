#include "core/AppPaths.h"
#include "support/EventLoopWait.h"
#include "support/PasswdHome.h"
#include "support/TempRoot.h"
#include "support/TimeAllowance.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace glimmerdeck::app {
namespace {

// The real app, started offscreen with its home, XDG folders and buses inside the test's temporary
// root (the test process's environment, which the app inherits). Its password entry names that home
// too, since the launcher and the endpoint file are placed by it.
class AppExecutableTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("passwd"))));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : test::passwdHomeVariables(qEnvironmentVariable("HOME").toStdString(),
                                                                   path(QStringLiteral("passwd")).toStdString()))
            environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        app.setProcessEnvironment(environment);
        secondStart.setProcessEnvironment(environment);
    }
    void TearDown() override {
        for (QProcess* process : {&app, &secondStart}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        TempRootTest::TearDown();
    }

    static QString program() { return QStringLiteral(GLIMMERDECK_APP_PROGRAM); }
    static QString instanceSocket() { return AppPaths::fromEnvironment().privateTempDir() + QStringLiteral("/instance.sock"); }
    static QString settingsFile() { return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/qvx/Glimmerdeck.ini"); }
    static QByteArray settingsText() {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QProcess app;
    QProcess secondStart;
};

// The app comes up without a window system, a session bus or a system bus, points its log at today's
// support log file, answers a later start, and leaves with status 0 on SIGTERM well within its
// 3-second clean-up limit.
TEST_F(AppExecutableTest, StartsOffscreenAndLeavesWithZeroOnSigterm) {
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(program(), {});
    ASSERT_TRUE(app.waitForStarted(5000));

    const QString todaysLog = AppPaths::fromEnvironment().logsDir() + QStringLiteral("/glimmerdeck-support-") +
                              QLocale(QStringLiteral("en_US_POSIX")).toString(QDate::currentDate(), QStringLiteral("yyyy-MM-dd")) +
                              QStringLiteral(".log");
    ASSERT_TRUE(test::waitUntil([&] {
        return QFileInfo::exists(instanceSocket()) && settingsText().contains(todaysLog.toUtf8());
    })) << "the app did not finish its launch";
    EXPECT_EQ(app.state(), QProcess::Running);

    // A second start hands over to the running app and ends.
    secondStart.start(program(), {});
    ASSERT_TRUE(secondStart.waitForFinished(10000));
    EXPECT_EQ(secondStart.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(secondStart.exitCode(), 0);
    EXPECT_EQ(app.state(), QProcess::Running);

    QElapsedTimer timer;
    timer.start();
    app.terminate(); // SIGTERM: the app's clean-up limit is 3 s, and a signal and a process exit take a moment
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_LT(timer.elapsed(), 3000 + test::timeAllowance(std::chrono::seconds(1)).count());
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace
} // namespace glimmerdeck::app
