/*
 * Runs child processes of the test executable against one temporary folder and checks which of
 * them claims it and which hand over their arguments and end. A child that claims the folder
 * prints "primary" first, and most tests wait for that line before launching more, since otherwise
 * a later start could win the claim. nextLine reads a running child line by line, while forward
 * runs a later start to its end and returns its output and exit code. The number given to start
 * matches the lines the primary prints after "primary" before it ends by itself.
 */
#include "app/desktop/SingleInstance.h"

#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>

#include <gtest/gtest.h>

namespace glimmerdeck::app {
namespace {

// The limit of a single wait, not of a whole test: nextLine starts it anew after output that does
// not yet complete a line.
constexpr int kProcessMilliseconds = 20000;

// Starts of the app as far as the channel goes, in child processes of this test executable.
class SingleInstanceTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        folder = paths().privateTempDir();
    }

    // The caller owns the child; destroying a QProcess that still runs kills it, so a test that
    // stops early leaves no child behind.
    std::unique_ptr<QProcess> start(int requests, const QStringList& urls = {}) {
        auto process = std::make_unique<QProcess>();
        process->setProgram(QCoreApplication::applicationFilePath());
        process->setArguments(QStringList{QStringLiteral("--instance"), folder, QString::number(requests)} + urls);
        // The child's error output goes straight to the test's own, so diagnostics cannot mix with
        // the standard output the tests compare word for word.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start();
        EXPECT_TRUE(process->waitForStarted(kProcessMilliseconds));
        return process;
    }
    // Waits for a complete line, so a line arriving in pieces is not cut short. When the child
    // ends or the wait runs out, the placeholder text makes the comparison fail instead of hanging
    // the test.
    static QString nextLine(QProcess& process) {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(kProcessMilliseconds)) return QStringLiteral("<nothing>");
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }
    // A later start: its output and exit code.
    std::pair<QString, int> forward(const QStringList& urls) {
        auto process = start(0, urls);
        // QProcess keeps the output it has read after the child has ended, so it can be fetched in
        // one piece here.
        EXPECT_TRUE(process->waitForFinished(kProcessMilliseconds));
        return {QString::fromUtf8(process->readAllStandardOutput()).trimmed(), process->exitCode()};
    }

    QString folder;
};

TEST_F(SingleInstanceTest, LaterStartsHandTheirLinksOrShowToTheRunningOneAndEnd) {
    // Three lines are expected after "primary": one for each of the two links, then one "show".
    auto primary = start(3);
    ASSERT_EQ(nextLine(*primary), QStringLiteral("primary"));

    // The link is printed still encoded, but its id decoded: %E2%9C%93 is U+2713 and %20 a space,
    // which gives "✓ L0".
    const QString link = QStringLiteral("com.qvx.glimmerdeck://open?id=%E2%9C%93%20L0");
    EXPECT_EQ(forward({link, QStringLiteral("com.qvx.glimmerdeck://show?id=A")}),
              std::pair(QStringLiteral("forwarded"), 0));
    EXPECT_EQ(nextLine(*primary), QStringLiteral("url %1 id %2").arg(link, QStringLiteral(u"\u2713 L0")));
    // A link that yields no id is handed over all the same, and "-" stands in the id's place.
    EXPECT_EQ(nextLine(*primary), QStringLiteral("url com.qvx.glimmerdeck://show?id=A id -"));

    // A background start asks nothing of the running one: the next line is the plain start's "show".
    EXPECT_EQ(forward({QStringLiteral("--background")}), std::pair(QStringLiteral("forwarded"), 0));
    EXPECT_EQ(forward({}), std::pair(QStringLiteral("forwarded"), 0));
    EXPECT_EQ(nextLine(*primary), QStringLiteral("show"));
    ASSERT_TRUE(primary->waitForFinished(kProcessMilliseconds));
    EXPECT_EQ(primary->exitCode(), 0);
}

TEST_F(SingleInstanceTest, OfTwoStartsAtOnceExactlyOneRuns) {
    // Which start wins can differ from run to run, so the race is repeated, each round with a
    // fresh folder that holds no socket of the round before.
    for (int round = 0; round < 5; ++round) {
        QDir(folder).removeRecursively();
        folder = paths().privateTempDir();
        // Neither start is awaited before the other is launched, so their claims can overlap.
        auto first = start(1);
        auto second = start(1);
        ASSERT_TRUE(first->waitForFinished(kProcessMilliseconds));
        ASSERT_TRUE(second->waitForFinished(kProcessMilliseconds));
        QStringList outputs{QString::fromUtf8(first->readAllStandardOutput()).trimmed(),
                            QString::fromUtf8(second->readAllStandardOutput()).trimmed()};
        // Either child may win, so the outputs are sorted: "forwarded" comes before
        // "primary\nshow". The "show" is the request of the start that lost.
        outputs.sort();
        EXPECT_EQ(outputs, (QStringList{QStringLiteral("forwarded"), QStringLiteral("primary\nshow")})) << round;
        EXPECT_EQ(first->exitCode() + second->exitCode(), 0);
    }
}

TEST_F(SingleInstanceTest, AStartAfterACrashedRunTakesOverItsLeftSocket) {
    auto crashed = start(1);
    ASSERT_EQ(nextLine(*crashed), QStringLiteral("primary"));
    // A killed process cannot clean up, so its socket file stays; the check below makes sure of
    // that, as the test would prove nothing without the file.
    crashed->kill();
    ASSERT_TRUE(crashed->waitForFinished(kProcessMilliseconds));
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/instance.sock")));

    auto next = start(1);
    EXPECT_EQ(nextLine(*next), QStringLiteral("primary"));
    // A forwarded start shows that the new primary really listens, not merely that it claimed the
    // folder.
    EXPECT_EQ(forward({}), std::pair(QStringLiteral("forwarded"), 0));
    EXPECT_EQ(nextLine(*next), QStringLiteral("show"));
    EXPECT_TRUE(next->waitForFinished(kProcessMilliseconds));
}

TEST_F(SingleInstanceTest, AnOversizedRequestIsDroppedUnreadAndTheRunningAppGoesOn) {
    auto primary = start(1);
    ASSERT_EQ(nextLine(*primary), QStringLiteral("primary"));

    // A plain socket is used because a later start refuses such a length itself and would not send
    // it.
    QLocalSocket intruder;
    intruder.connectToServer(folder + QStringLiteral("/instance.sock"));
    ASSERT_TRUE(intruder.waitForConnected(kProcessMilliseconds));
    intruder.write(QByteArray(SingleInstance::maximumRequestBytes + 1, 'a'));
    // The hang-up may already be noticed during this wait. The state is therefore looked at before
    // waiting for the disconnect, as that wait returns false on a socket that is no longer
    // connected.
    intruder.waitForBytesWritten(kProcessMilliseconds);
    // The app hangs up on it without waiting for its end.
    EXPECT_TRUE(intruder.state() == QLocalSocket::UnconnectedState || intruder.waitForDisconnected(kProcessMilliseconds));

    // The primary was started for one line and still prints this link, so the dropped request did
    // not count.
    EXPECT_EQ(forward({QStringLiteral("com.qvx.glimmerdeck://open?id=B")}), std::pair(QStringLiteral("forwarded"), 0));
    EXPECT_EQ(nextLine(*primary), QStringLiteral("url com.qvx.glimmerdeck://open?id=B id B"));
    EXPECT_TRUE(primary->waitForFinished(kProcessMilliseconds));
}

TEST_F(SingleInstanceTest, ALaterStartRefusesLinksBeyondTheLimitWithoutSendingThem) {
    auto primary = start(1);
    ASSERT_EQ(nextLine(*primary), QStringLiteral("primary"));
    // The 30 characters before the id put the link 30 bytes over the limit.
    const QString longLink = QStringLiteral("com.qvx.glimmerdeck://open?id=") + QString(SingleInstance::maximumRequestBytes, QLatin1Char('z'));
    const auto [output, code] = forward({longLink});
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(output.startsWith(QStringLiteral("error The links to open are longer than 65536 bytes"))) << qPrintable(output);
    // A background start asks nothing of the running one: the next line is the plain start's "show".
    EXPECT_EQ(forward({QStringLiteral("--background")}), std::pair(QStringLiteral("forwarded"), 0));
    EXPECT_EQ(forward({}), std::pair(QStringLiteral("forwarded"), 0));
    EXPECT_EQ(nextLine(*primary), QStringLiteral("show"));
    EXPECT_TRUE(primary->waitForFinished(kProcessMilliseconds));
}

TEST_F(SingleInstanceTest, RefusesAFolderItCannotListenIn) {
    // Runs in the test process itself: the claim is expected to throw, so no child is needed to
    // hold it.
    SingleInstance instance(folder + QStringLiteral("/missing"));
    try {
        instance.claimOrForward({});
        ADD_FAILURE() << "claimed a missing folder";
    } catch (const SingleInstanceError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("The app's temporary folder cannot be used."));
    }
}

} // namespace
} // namespace glimmerdeck::app
