/*
 * Tests how a file is shown to the user: first through the file manager on D-Bus, otherwise by
 * opening its folder through a callback. Each test runs on a private bus, so the real desktop is
 * not involved, and is skipped when no such bus can be started. The class with Q_OBJECT is defined
 * in a .cpp file, so the moc output has to be included at the end.
 */
#include "logging/DesktopWorkspace.h"
#include "support/PrivateDBusDaemon.h"
#include "support/TempRoot.h"

#include <QDBusConnection>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

using namespace glimmerdeck;

namespace {

// Stands in for the desktop's file manager on a private bus; answers on its own thread so that the
// blocking call of the workspace can be served.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Called from the test's thread while ShowItems runs on the service thread, so both take the
    // lock.
    QStringList shown() const {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }
public Q_SLOTS:
    // The slot's name and argument types form the D-Bus method that callers see, so renaming or
    // retyping it would make the call fail.
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        std::lock_guard lock(m_mutex);
        m_shown += uris;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_shown;
};

class DesktopWorkspaceTest : public test::TempRootTest {
protected:
    // The base set-up comes first. GTEST_SKIP returns from here and keeps the test body from
    // running, so the bodies can use bus without a null check.
    void SetUp() override {
        TempRootTest::SetUp();
        bus = test::PrivateDBusDaemon::start();
        if (!bus) GTEST_SKIP() << test::PrivateDBusDaemon::skipReason().toStdString();
    }

    std::unique_ptr<test::PrivateDBusDaemon> bus;
};

} // namespace

TEST_F(DesktopWorkspaceTest, RevealGoesToTheFileManagerOverTheBus) {
    QThread serviceThread;
    serviceThread.start();
    FakeFileManager fileManager;
    // The reveal call blocks the test's thread. If the object lived there, its slot could not run
    // until the call had given up.
    fileManager.moveToThread(&serviceThread);
    QDBusConnection serviceConnection = bus->connect();
    ASSERT_TRUE(serviceConnection.isConnected());
    ASSERT_TRUE(serviceConnection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                                 QDBusConnection::ExportAllSlots));
    // The name is claimed after the object is registered, so a caller that finds the service also
    // finds the object.
    ASSERT_TRUE(serviceConnection.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    QList<QUrl> opened;
    {
        LiveDesktopWorkspace workspace(bus->connect(), [&](const QUrl& url) {
            opened.append(url);
            return true;
        });
        // The space in the name matters: the URI on the bus must carry it as %20.
        workspace.revealInFileManager(path(QStringLiteral("home/Downloads/Glimmerdeck Diagnostics.zip")));
    }
    EXPECT_EQ(fileManager.shown(),
              QStringList{QUrl::fromLocalFile(path(QStringLiteral("home/Downloads/Glimmerdeck Diagnostics.zip")))
                              .toString(QUrl::FullyEncoded)});
    // The folder must not open as well once the file manager has answered.
    EXPECT_TRUE(opened.isEmpty());

    serviceConnection.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    serviceConnection.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    serviceThread.quit();
    // The thread must have finished before its QThread is destroyed; destroying a running one
    // aborts the program.
    serviceThread.wait();
    fileManager.moveToThread(QThread::currentThread());
}

TEST_F(DesktopWorkspaceTest, WithoutFileManagerTheFolderOpens) {
    QList<QUrl> opened;
    {
        LiveDesktopWorkspace workspace(bus->connect(), [&](const QUrl& url) {
            opened.append(url);
            // The refusal must come back as the result of openUrl.
            return false;
        });
        workspace.revealInFileManager(path(QStringLiteral("home/Downloads/archive.zip")));
        EXPECT_FALSE(workspace.openUrl(QUrl(QStringLiteral("mailto:help@example.org"))));
    }
    // The fallback opens the parent folder, not the archive, and comes before the link that was
    // opened second.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(path(QStringLiteral("home/Downloads"))),
                                   QUrl(QStringLiteral("mailto:help@example.org"))}));
}

#include "DesktopWorkspaceTest.moc"
