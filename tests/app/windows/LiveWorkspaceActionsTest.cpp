/*
 * Drives the workspace actions against a private D-Bus daemon, so that neither the session's bus
 * nor a real file manager takes part. Reveal is followed from the request to the bus call a
 * scripted file manager receives, or to the fallback opener, which records the folder it is given.
 * Open is followed through QDesktopServices to a handler registered for a scheme of the test's
 * own. Reveal finishes through the event loop, so its tests wait for a result before they judge
 * it.
 */
#include "app/windows/LiveWorkspaceActions.h"
#include "support/EventLoopWait.h"
#include "support/PrivateDBusDaemon.h"
#include "support/ScriptedDBusService.h"
#include "support/TempRoot.h"

#include <QDesktopServices>
#include <QDir>

#include <gtest/gtest.h>

namespace glimmerdeck::app {
namespace {

using glimmerdeck::test::PrivateDBusDaemon;
using glimmerdeck::test::ScriptedDBusService;
using glimmerdeck::test::waitUntil;

// Catches what QDesktopServices hands to the scheme's handler.
class UrlCatcher final : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    // Called by name through the meta-object system, so its name must match the string given to
    // setUrlHandler and it has to stay a slot taking one QUrl.
    void open(const QUrl& url) { urls << url; }
};

class LiveWorkspaceActionsTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        daemon = PrivateDBusDaemon::start();
        // Skipping in SetUp also keeps the test body from running, so the tests can use the daemon
        // without checking it.
        if (!daemon) GTEST_SKIP() << PrivateDBusDaemon::skipReason().toStdString();
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("shots"))));
    }

    // The opener the reveal falls back to, recording instead of launching anything.
    LiveWorkspaceActions::Opener recordingOpener() {
        return [this](const QUrl& url) {
            opened << url;
            return true;
        };
    }
    // The file names hold a space, which makes the encoding of the addresses visible. Only the
    // folder is created, not the files.
    QUrl shot(int n) const { return QUrl::fromLocalFile(path(QStringLiteral("shots/Screenshot %1.png").arg(n))); }

    std::unique_ptr<PrivateDBusDaemon> daemon;
    QList<QUrl> opened;
};

TEST_F(LiveWorkspaceActionsTest, SeveralFilesAreRevealedTogetherInOneFileManagerCall) {
    ScriptedDBusService fileManager(daemon->connect(), LiveWorkspaceActions::fileManagerService,
                                    LiveWorkspaceActions::fileManagerPath);
    // Checked before the reveal, since without the service on the bus the fallback would run
    // instead.
    ASSERT_TRUE(fileManager.isRegistered());
    fileManager.answer(QStringLiteral("ShowItems"), {});
    const auto workspace = LiveWorkspaceActions::make(daemon->connect(), recordingOpener());

    workspace.reveal({shot(1), shot(2), shot(3)});
    ASSERT_TRUE(waitUntil([&] { return !fileManager.calls(QStringLiteral("ShowItems")).empty(); }));
    const auto calls = fileManager.calls(QStringLiteral("ShowItems"));
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].arguments().size(), 2);
    // The addresses travel fully encoded and in the order given: "Screenshot 1.png" arrives as
    // "Screenshot%201.png".
    EXPECT_EQ(calls[0].arguments()[0].toStringList(),
              (QStringList{shot(1).toString(QUrl::FullyEncoded), shot(2).toString(QUrl::FullyEncoded),
                           shot(3).toString(QUrl::FullyEncoded)}));
    EXPECT_EQ(calls[0].arguments()[1].toString(), QString()) << "no startup id";
    EXPECT_TRUE(calls[0].arguments()[0].toStringList()[0].contains(QStringLiteral("Screenshot%201.png")));
    // A fallback could still be queued at this point; draining first gives the empty list below
    // its meaning.
    glimmerdeck::test::drainBackgroundWork();
    EXPECT_TRUE(opened.isEmpty()) << "the file manager answered: no folder is opened";
}

TEST_F(LiveWorkspaceActionsTest, WithoutAFileManagerTheFirstItemsFolderOpens) {
    struct Case {
        const char* name;
        bool serviceFails; // a file manager that answers with an error, else none on the bus
    };
    for (const Case& c : {Case{"no file manager on the bus", false}, Case{"the file manager refuses", true}}) {
        SCOPED_TRACE(c.name);
        // Both cases record into the same list, and a folder left from the first would end the
        // second wait at once.
        opened.clear();
        std::unique_ptr<ScriptedDBusService> fileManager;
        if (c.serviceFails) {
            fileManager = std::make_unique<ScriptedDBusService>(
                daemon->connect(), LiveWorkspaceActions::fileManagerService, LiveWorkspaceActions::fileManagerPath);
            ASSERT_TRUE(fileManager->isRegistered());
            fileManager->fail(QStringLiteral("ShowItems"), QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                              QStringLiteral("no window"));
        }
        const auto workspace = LiveWorkspaceActions::make(daemon->connect(), recordingOpener());
        workspace.reveal({shot(1), shot(2)});
        ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
        // Two files in one folder lead to a single opening of that folder.
        EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(path(QStringLiteral("shots")))});
    }
}

TEST_F(LiveWorkspaceActionsTest, OpenHandsTheAddressToTheDesktopAndSaysWhetherItWasTaken) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("glimmerdeck-test"), &catcher, "open");
    const auto workspace = LiveWorkspaceActions::make();
    const QUrl url(QStringLiteral("glimmerdeck-test://screenshot/1"));
    EXPECT_TRUE(workspace.open(url));
    // The registration holds for the whole process and points at a local object, so it is taken
    // back before the catcher goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("glimmerdeck-test"));
    EXPECT_EQ(catcher.urls, QList<QUrl>{url});
}

} // namespace
} // namespace glimmerdeck::app

#include "LiveWorkspaceActionsTest.moc"
