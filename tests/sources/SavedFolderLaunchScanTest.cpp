#include "core/AsyncKit.h"
#include "sources/FolderKey.h"
#include "sources/SavedFolderLaunchScan.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace glimmerdeck::sources {
namespace {

class SavedFolderLaunchScanTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // outer: 1 file of its own, 2 in the saved folder inner, 1 in the merely watched sub.
        for (const char* file : {"outer/o.png", "outer/inner/i1.png", "outer/inner/i2.png", "outer/sub/s.png",
                                 "other/x.png"}) {
            const QString target = path(QString::fromLatin1(file));
            QDir().mkpath(QFileInfo(target).path());
            test::writeImage(test::twoToneImage(4, 4), target);
        }
    }
    QUrl url(const char* relative) const { return QUrl::fromLocalFile(path(QString::fromLatin1(relative))); }
};

TEST_F(SavedFolderLaunchScanTest, NestedSavedAndWatchedFoldersAreCountedOnceFromTheFirstCompleteScan) {
    const QHash<QUrl, QUuid> snapshot{{folderKey(url("outer/inner")), QUuid::createUuid()},
                                      {folderKey(url("outer/sub")), QUuid::createUuid()}};
    // The outer folder twice, once through another spelling; the inner folder after it.
    const QList<QUrl> folders{url("outer"), url("outer/inner"), url("outer/../outer/"), url("missing")};
    const SavedFolderLaunchScan scan = blockingWait(sources::scanSavedFolders(folders, snapshot, {}));

    EXPECT_FALSE(scan.isCancelled);
    EXPECT_EQ(scan.folders, folders);
    EXPECT_EQ(scan.watcherGenerations, snapshot);
    EXPECT_EQ(scan.assets.size(), 4u);
    const QHash<QUrl, int> expected{{folderKey(url("outer")), 4},
                                    {folderKey(url("outer/inner")), 2},
                                    {folderKey(url("outer/sub")), 1}};
    EXPECT_EQ(scan.completeFolderCounts, expected);
}

TEST_F(SavedFolderLaunchScanTest, EmptyListAndCancellation) {
    const SavedFolderLaunchScan empty = blockingWait(sources::scanSavedFolders({}, {}, {}));
    EXPECT_FALSE(empty.isCancelled);
    EXPECT_TRUE(empty.assets.isEmpty());
    EXPECT_TRUE(empty.completeFolderCounts.isEmpty());

    CancellationSource cancellation;
    cancellation.cancel();
    const QHash<QUrl, QUuid> snapshot{{folderKey(url("other")), QUuid::createUuid()}};
    const SavedFolderLaunchScan cancelled =
        blockingWait(sources::scanSavedFolders({url("other")}, snapshot, cancellation.token()));
    EXPECT_TRUE(cancelled.isCancelled);
    EXPECT_EQ(cancelled.folders, QList<QUrl>{url("other")});
    EXPECT_EQ(cancelled.watcherGenerations, snapshot);
    EXPECT_TRUE(cancelled.assets.isEmpty());
    EXPECT_TRUE(cancelled.completeFolderCounts.isEmpty());
}

} // namespace
} // namespace glimmerdeck::sources
