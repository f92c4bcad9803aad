/*
 * Drives the shell's sleep and wake handling against a scripted logind on a private system bus.
 * Each granted Inhibit call hands over the write end of a pipe whose read end stays in the
 * fixture, so the pipe shows whether the app still holds its inhibitor. PrepareForSleep signals
 * from the same connection play the machine going down and waking, and the app's reactions are
 * read from the rig's record, the log and the sleep monitor. Tests that need the bus are skipped
 * if it does not start; the last two use a connection that was never opened.
 */
#include "app/shell/ShellRig.h"

#include "platform/sleep/LogindSleepMonitor.h"
#include "support/LoggedTempRootTest.h"
#include "support/PrivateDBusDaemon.h"
#include "support/ScriptedDBusService.h"

#include <QDBusUnixFileDescriptor>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace glimmerdeck::app::rigs {
namespace {

using glimmerdeck::test::PrivateDBusDaemon;
using glimmerdeck::test::ScriptedDBusService;
using glimmerdeck::test::waitUntil;
using platform::LogindSleepMonitor;

// True once every holder of the pipe's write end has closed it.
bool isClosed(int readEnd) {
    // The timeout of zero makes this a snapshot: with the write end open and nothing written, poll
    // reports no ready descriptor and the answer is false at once. A hang-up is reported although
    // only POLLIN is asked for, so a closed pipe gets past the next line.
    pollfd entry{readEnd, POLLIN, 0};
    if (::poll(&entry, 1, 0) != 1) return false;
    char byte = 0;
    // A read of one byte returns 0 only at the end of the file; waiting data would return 1.
    return ::read(readEnd, &byte, 1) == 0;
}

class AppShellSleepWakeTest : public glimmerdeck::test::LoggedTempRootTest {
protected:
    void TearDown() override {
        // The order matters. Work in flight is drained while the shell exists, then the shell
        // goes, then the service whose Inhibit handler writes to `readEnds`, then the descriptors,
        // and last the daemon that both sides are connected to.
        glimmerdeck::test::drainBackgroundWork();
        rig.reset();
        logind.reset();
        for (int fd : readEnds) ::close(fd);
        daemon.reset();
        LoggedTempRootTest::TearDown();
    }

    // logind on a private system bus: Inhibit hands out the write end of a new pipe and keeps its
    // read end, which sees the end of the file once the app lets go of the inhibitor.
    bool startLogind() {
        daemon = PrivateDBusDaemon::start(PrivateDBusDaemon::Kind::system);
        if (!daemon) return false;
        logindBus = daemon->connect();
        logind = std::make_unique<ScriptedDBusService>(logindBus, LogindSleepMonitor::serviceName,
                                                       LogindSleepMonitor::objectPath);
        logind->script(QStringLiteral("Inhibit"), [this](const QDBusMessage& call) {
            int ends[2] = {-1, -1};
            // O_CLOEXEC keeps a child process started meanwhile from inheriting the write end,
            // which would hold the pipe open after the app had let go.
            if (::pipe2(ends, O_CLOEXEC) != 0) return call.createErrorReply(QDBusError::Failed, QStringLiteral("pipe"));
            readEnds.push_back(ends[0]);
            const QDBusUnixFileDescriptor handed(ends[1]); // a copy of its own
            ::close(ends[1]);
            return call.createReply(QVariant::fromValue(handed));
        });
        // False if the service could not be registered on the bus; the tests then skip, just as
        // without a daemon.
        return logind->isRegistered();
    }
    void prepareForSleep(bool start) {
        // The signal's single argument is true before the machine sleeps and false after it has
        // woken.
        QDBusMessage signal = QDBusMessage::createSignal(LogindSleepMonitor::objectPath,
                                                         LogindSleepMonitor::managerInterface,
                                                         QStringLiteral("PrepareForSleep"));
        signal << start;
        ASSERT_TRUE(logindBus.send(signal));
    }

    std::unique_ptr<PrivateDBusDaemon> daemon;
    // QDBusConnection has no default constructor, so the member starts on a name that was never
    // connected until startLogind() assigns the real one.
    QDBusConnection logindBus{QStringLiteral("unset")};
    std::unique_ptr<ScriptedDBusService> logind;
    std::vector<int> readEnds;
    std::unique_ptr<ShellRig> rig;
};

TEST_F(AppShellSleepWakeTest, WillSleepLandsBeforeTheInhibitorClosesAndWakeTakesANewOne) {
    if (!startLogind()) GTEST_SKIP() << PrivateDBusDaemon::skipReason().toStdString();
    rig = std::make_unique<ShellRig>(root());
    AppShell& shell = rig->build(daemon->connect());
    std::vector<bool> inhibitorOpenAt;
    // Looks at the pipe from within the willSleep call itself, because afterwards the inhibitor
    // may be gone and the order could no longer be told. The newest read end belongs to the
    // inhibitor held at that moment.
    rig->library.onCall = [&](const QString& call) {
        if (call == QStringLiteral("willSleep")) inhibitorOpenAt.push_back(!isClosed(readEnds.back()));
    };
    shell.installWorkspaceObservers();
    // The inhibitor comes with an asynchronous reply, so installing the observers is not enough to
    // hold one.
    ASSERT_TRUE(waitUntil([&] { return shell.sleepMonitor()->holdsInhibitor(); }));
    const std::vector<QDBusMessage> inhibits = logind->calls(QStringLiteral("Inhibit"));
    ASSERT_EQ(inhibits.size(), 1u);
    // Inhibit takes what, who, why and mode. Mode "delay" only postpones sleep until the
    // descriptor is closed or logind's time limit passes, while "block" would prevent it.
    EXPECT_EQ(inhibits[0].arguments().at(0).toString(), QStringLiteral("sleep"));
    EXPECT_EQ(inhibits[0].arguments().at(3).toString(), QStringLiteral("delay"));
    EXPECT_FALSE(isClosed(readEnds[0]));

    prepareForSleep(true);
    ASSERT_TRUE(waitUntil([&] { return rig->record->contains(QStringLiteral("willSleep")); }));
    // One sample, taken while the pipe was open: the library heard of the sleep once, before
    // logind was free to go on.
    EXPECT_EQ(inhibitorOpenAt, std::vector<bool>{true});
    EXPECT_FALSE(shell.sleepMonitor()->holdsInhibitor());
    // The pipe is waited for instead of checked once, as the last copy of the descriptor may close
    // a little after the monitor gives up its own.
    EXPECT_TRUE(waitUntil([&] { return isClosed(readEnds[0]); }));

    prepareForSleep(false);
    ASSERT_TRUE(waitUntil([&] { return shell.sleepMonitor()->holdsInhibitor(); }));
    EXPECT_EQ(*rig->record, (QStringList{QStringLiteral("willSleep"), QStringLiteral("didWake")}));
    // An inhibitor serves for one sleep, so waking has to ask for a second one, whose pipe is
    // `readEnds[1]`.
    EXPECT_EQ(logind->calls(QStringLiteral("Inhibit")).size(), 2u);
    EXPECT_FALSE(isClosed(readEnds[1]));
    const QStringList lines = logMessages();
    EXPECT_EQ(lines.filter(QStringLiteral(u"System will sleep — pausing processing")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral(u"System did wake — resuming processing")).size(), 1);
}

// logind answers the inhibitor request only after the machine began going down: the app must not keep
// it through sleep (logind would wait for it), and it takes a new one on waking.
TEST_F(AppShellSleepWakeTest, AnInhibitorAnsweredAfterSleepBeganIsLetGoAtOnce) {
    if (!startLogind()) GTEST_SKIP() << PrivateDBusDaemon::skipReason().toStdString();
    // A held call is still listed by calls(), so the wait below proves that the request is out,
    // but unanswered, before sleep begins.
    logind->hold(QStringLiteral("Inhibit"));
    rig = std::make_unique<ShellRig>(root());
    AppShell& shell = rig->build(daemon->connect());
    shell.installWorkspaceObservers();
    ASSERT_TRUE(waitUntil([&] { return logind->calls(QStringLiteral("Inhibit")).size() == 1; }));

    prepareForSleep(true);
    ASSERT_TRUE(waitUntil([&] { return rig->record->contains(QStringLiteral("willSleep")); }));
    ASSERT_EQ(logind->release(QStringLiteral("Inhibit")), 1);
    // The size is tested first because `readEnds` may still be empty, and index 0 would then be
    // out of range.
    ASSERT_TRUE(waitUntil([&] { return readEnds.size() == 1 && isClosed(readEnds[0]); }));
    EXPECT_FALSE(shell.sleepMonitor()->holdsInhibitor());

    prepareForSleep(false);
    ASSERT_TRUE(waitUntil([&] { return shell.sleepMonitor()->holdsInhibitor(); }));
    // The late request and the one made on waking; the inhibitor that was let go is not used
    // again.
    EXPECT_EQ(logind->calls(QStringLiteral("Inhibit")).size(), 2u);
    EXPECT_FALSE(isClosed(readEnds[1]));
}

TEST_F(AppShellSleepWakeTest, ARefusedInhibitorIsLoggedAndSleepIsStillReported) {
    if (!startLogind()) GTEST_SKIP() << PrivateDBusDaemon::skipReason().toStdString();
    logind->fail(QStringLiteral("Inhibit"), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                 QStringLiteral("denied"));
    rig = std::make_unique<ShellRig>(root());
    AppShell& shell = rig->build(daemon->connect());
    shell.installWorkspaceObservers();
    // Waiting for the log line makes sure the refusal has been handled before the sleep signal is
    // sent.
    ASSERT_TRUE(waitUntil([&] { return !logMessages().filter(QStringLiteral("Sleep inhibitor unavailable")).isEmpty(); }));
    EXPECT_FALSE(shell.sleepMonitor()->holdsInhibitor());
    // Listening for sleep must not depend on holding an inhibitor, so the library still hears
    // willSleep.
    prepareForSleep(true);
    ASSERT_TRUE(waitUntil([&] { return rig->record->contains(QStringLiteral("willSleep")); }));
}

TEST_F(AppShellSleepWakeTest, WithoutASystemBusOneLineSaysSo) {
    rig = std::make_unique<ShellRig>(root());
    AppShell& shell = rig->build(QDBusConnection(QStringLiteral("never-connected")));
    shell.installWorkspaceObservers();
    EXPECT_FALSE(shell.sleepMonitor()->isListening());
    // Compares the whole log, so any further line would fail the test as well.
    EXPECT_EQ(logMessages(), QStringList{QStringLiteral(u"No system bus — sleep and wake are not observed")});
}

TEST_F(AppShellSleepWakeTest, AHiddenOrMinimisedMainWindowTrimsTheDisplayCaches) {
    rig = std::make_unique<ShellRig>(root());
    AppShell& shell = rig->build(QDBusConnection(QStringLiteral("never-connected")));
    shell.installWorkspaceObservers();
    QMainWindow window;
    rig->windows.registerWindow(&window);
    window.show();
    glimmerdeck::test::drainBackgroundWork();
    // Showing the window must not count as hiding it; the drain gives a wrong trim time to appear.
    EXPECT_FALSE(rig->record->contains(QStringLiteral("trimDisplayCaches")));

    window.hide();
    ASSERT_TRUE(waitUntil([&] { return rig->record->count(QStringLiteral("trimDisplayCaches")) == 1; }));
    window.show();
    window.showMinimized();
    // Minimising may trim more than once, so only a lower bound is set here. The check below then
    // asks for one log line per trim, whatever the number.
    ASSERT_TRUE(waitUntil([&] { return rig->record->count(QStringLiteral("trimDisplayCaches")) >= 2; }));
    EXPECT_EQ(logMessages().filter(QStringLiteral(u"App hidden — trimming display-side image caches")).size(),
              rig->record->count(QStringLiteral("trimDisplayCaches")));
}

} // namespace
} // namespace glimmerdeck::app::rigs
