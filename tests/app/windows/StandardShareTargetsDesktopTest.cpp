// The share menu's entries over the live workspace actions: "Show in Folder" asks a file manager on a
// private bus to show the files, "Open in Default App" hands each file to the desktop's handler.
#include "app/windows/LiveWorkspaceActions.h"
#include "support/EventLoopWait.h"
#include "support/PrivateDBusDaemon.h"
#include "support/ScriptedDBusService.h"
#include "support/TempRoot.h"
#include "ui/actions/StandardShareTargets.h"

#include <QDesktopServices>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace glimmerdeck::app {
namespace {

using glimmerdeck::test::PrivateDBusDaemon;
using glimmerdeck::test::ScriptedDBusService;
using glimmerdeck::test::waitUntil;

// Catches what QDesktopServices hands to the file scheme's handler.
class ShareDesktopUrlCatcher final : public QObject {
    Q_OBJECT

public:
    // Kept in the order of arrival, so a comparison checks the order as well as the files.
    QList<QUrl> urls;

public Q_SLOTS:
    // QDesktopServices finds this by the name passed to setUrlHandler(), so it has to stay a slot
    // that takes one QUrl.
    void open(const QUrl& url) { urls << url; }
};

class StandardShareTargetsDesktopTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        daemon = PrivateDBusDaemon::start();
        // Skipping in SetUp() keeps the test body from running, so the tests can use daemon
        // without checking it for null.
        if (!daemon) GTEST_SKIP() << PrivateDBusDaemon::skipReason().toStdString();
    }

    // Builds the complete list of targets and returns a copy of the one with this title, since the
    // list ends with the call. An unknown title records a failure and gives a default-made target.
    ui::ShareTarget target(const QString& title) {
        const auto targets = ui::StandardShareTargets::make({
            .workspace = LiveWorkspaceActions::make(daemon->connect(),
                                                    [](const QUrl& url) { return QDesktopServices::openUrl(url); }),
            .clipboard = QGuiApplication::clipboard(),
        });
        for (const ui::ShareTarget& candidate : targets) {
            if (candidate.title == title) return candidate;
        }
        ADD_FAILURE() << "no target " << title.toStdString();
        return {};
    }
    QUrl shot(const char* name) const { return QUrl::fromLocalFile(path(QStringLiteral("shots/")) + QLatin1String(name)); }

    std::unique_ptr<PrivateDBusDaemon> daemon;
};

TEST_F(StandardShareTargetsDesktopTest, ShowInFolderAsksTheFileManagerToShowTheFiles) {
    ScriptedDBusService fileManager(daemon->connect(), LiveWorkspaceActions::fileManagerService,
                                    LiveWorkspaceActions::fileManagerPath);
    ASSERT_TRUE(fileManager.isRegistered());
    fileManager.answer(QStringLiteral("ShowItems"), {});
    ShareDesktopUrlCatcher catcher;
    // Catches a folder that would be opened as a fallback, so its absence can be checked at the
    // end.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");

    target(QStringLiteral("Show in Folder")).share({shot("Screenshot 1.png"), shot("b.png")});
    // The call crosses the bus, so it is waited for rather than expected right after share().
    const bool called = waitUntil([&] { return !fileManager.calls(QStringLiteral("ShowItems")).empty(); });
    // Lets work still under way finish while the catcher is installed; a late fallback would
    // otherwise go unseen.
    glimmerdeck::test::drainBackgroundWork();
    // Removed before the first assertion after the wait, because a failed ASSERT leaves the test
    // and the catcher is a local object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_TRUE(called);
    const auto calls = fileManager.calls(QStringLiteral("ShowItems"));
    ASSERT_EQ(calls.size(), 1u);
    // Both files travel in one call, as a list of encoded URLs: "Screenshot 1.png" ends in
    // "Screenshot%201.png".
    EXPECT_EQ(calls[0].arguments().value(0).toStringList(),
              (QStringList{shot("Screenshot 1.png").toString(QUrl::FullyEncoded), shot("b.png").toString(QUrl::FullyEncoded)}));
    EXPECT_TRUE(catcher.urls.isEmpty()) << "the file manager answered: no folder is opened";
}

TEST_F(StandardShareTargetsDesktopTest, OpenInDefaultAppHandsEachFileToTheDesktop) {
    ShareDesktopUrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    target(QStringLiteral("Open in Default App")).share({shot("a b.png"), shot("c.png")});
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // One URL for each file, in the order shared, with the space in "a b.png" intact.
    EXPECT_EQ(catcher.urls, (QList<QUrl>{shot("a b.png"), shot("c.png")}));
}

} // namespace
} // namespace glimmerdeck::app

#include "StandardShareTargetsDesktopTest.moc"
