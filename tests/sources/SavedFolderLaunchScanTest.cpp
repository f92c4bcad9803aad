/*
 * Checks the launch scans of saved folders against a small tree of images in a temporary
 * directory. `scanSavedFolders` yields assets and folder counts, and the last test takes its
 * record as the reference for `scanSavedFoldersNewest`, which keeps a bounded number of assets.
 * Both scans are asynchronous, so the tests wait for them with `blockingWait`. The watcher
 * snapshot passed in has to come back unchanged in the record, and `pageIds` turns a record into
 * the page that the preview would show.
 */
#include "core/AsyncKit.h"
#include "sources/FolderKey.h"
#include "sources/SavedFolderLaunchScan.h"
#include "sources/StartupBrowsePreview.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>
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
            // Creates missing parents too and succeeds when the folder exists, as it does for
            // i2.png after i1.png.
            QDir().mkpath(QFileInfo(target).path());
            test::writeImage(test::twoToneImage(4, 4), target);
        }
    }
    QUrl url(const char* relative) const { return QUrl::fromLocalFile(path(QString::fromLatin1(relative))); }
};

// The tree under outer holds o, i1, i2 and s. Overlapping folders may not add assets: 4 are
// expected, not 4 + 2 + 1. The folder sub is absent from the list and appears just in the
// snapshot, yet it has a count of its own.
TEST_F(SavedFolderLaunchScanTest, NestedSavedAndWatchedFoldersAreCountedOnceFromTheFirstCompleteScan) {
    const QHash<QUrl, QUuid> snapshot{{folderKey(url("outer/inner")), QUuid::createUuid()},
                                      {folderKey(url("outer/sub")), QUuid::createUuid()}};
    // The outer folder twice, once through another spelling; the inner folder after it.
    const QList<QUrl> folders{url("outer"), url("outer/inner"), url("outer/../outer/"), url("missing")};
    const SavedFolderLaunchScan scan = blockingWait(sources::scanSavedFolders(folders, snapshot, {}));

    EXPECT_FALSE(scan.isCancelled);
    // The list comes back as given, with the second spelling and the missing folder. The counts
    // are keyed by `folderKey`, so both spellings of outer share one entry.
    EXPECT_EQ(scan.folders, folders);
    EXPECT_EQ(scan.watcherGenerations, snapshot);
    EXPECT_EQ(scan.assets.size(), 4u);
    const QHash<QUrl, int> expected{{folderKey(url("outer")), 4},
                                    {folderKey(url("outer/inner")), 2},
                                    {folderKey(url("outer/sub")), 1}};
    // Comparing the whole hash also shows that the missing folder has no entry at all, rather than
    // a count of 0.
    EXPECT_EQ(scan.completeFolderCounts, expected);
}

TEST_F(SavedFolderLaunchScanTest, EmptyListAndCancellation) {
    const SavedFolderLaunchScan empty = blockingWait(sources::scanSavedFolders({}, {}, {}));
    EXPECT_FALSE(empty.isCancelled);
    EXPECT_TRUE(empty.assets.isEmpty());
    EXPECT_TRUE(empty.completeFolderCounts.isEmpty());

    CancellationSource cancellation;
    // Cancelled before the scan is started. The record still says which folders and snapshot it
    // was for, but holds no partial result, although other contains x.png.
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

// The ids of a first page, as the preview takes it from a scan record.
QStringList pageIds(const SavedFolderLaunchScan& scan, const StartupBrowsePreview::Scope& scope) {
    // A folder with a complete count is passed on as accessible; "missing" gets no count and so is
    // left out.
    const QList<QUrl> accessible = scan.completeFolderCounts.keys();
    QStringList ids;
    for (const auto& source : StartupBrowsePreview::folderPage(scan.folders, scan.assets,
                                                               QSet<QUrl>(accessible.cbegin(), accessible.cend()), scope, {})) {
        ids << source.id();
    }
    return ids;
}

TEST_F(SavedFolderLaunchScanTest, TheNewestWalkGivesEveryScopesFirstPageAndTheSavedFoldersCountsAsTheWholeScan) {
    // Pages' worth of files in a saved folder, a folder in it and another saved folder, dated out of
    // name order with ties.
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-30);
    const char* folders[] = {"outer", "outer/inner", "other"};
    // Each folder gets 50 files. As 7919 % 97 is 62, n001 is dated minute 62 and n002 minute 27.
    // The minutes repeat after 97 files, so n000 in outer and n097 in outer/inner tie at minute 0.
    for (int i = 0; i < 150; ++i) {
        const QString file = path(QStringLiteral("%1/n%2.png").arg(QString::fromLatin1(folders[i % 3])).arg(i, 3, 10, QLatin1Char('0')));
        test::writeImage(test::twoToneImage(4, 4), file);
        QFile handle(file);
        // `setFileTime` needs an open file, and ReadWrite keeps the image that WriteOnly would
        // truncate.
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite) &&
                    handle.setFileTime(base.addSecs(60 * ((i * 7919) % 97)), QFileDevice::FileModificationTime));
    }
    const QList<QUrl> saved{url("outer"), url("other"), url("missing")};
    const QHash<QUrl, QUuid> snapshot{{folderKey(url("outer")), QUuid::createUuid()}};
    const SavedFolderLaunchScan whole = blockingWait(sources::scanSavedFolders(saved, snapshot, {}));
    const struct {
        const char* name;
        StartupBrowsePreview::Scope scope;
    } cases[] = {
        {"every screenshot", {std::nullopt, false, std::nullopt}},
        {"a folder within a saved one", {url("outer/inner"), false, std::nullopt}},
        {"a saved folder", {url("other"), false, std::nullopt}},
        {"since a date", {std::nullopt, false, base.addSecs(60 * 80)}},
    };
    for (const auto& c : cases) {
        // The walk receives the scope's folder but not its date. The date is applied later, in
        // `pageIds`, which works because the newest files are the ones that pass it.
        const SavedFolderLaunchScan newest = blockingWait(
            sources::scanSavedFoldersNewest(saved, snapshot, c.scope.folder, StartupBrowsePreview::pageLimit, {}));
        EXPECT_FALSE(newest.isCancelled) << c.name;
        EXPECT_EQ(newest.folders, saved) << c.name;
        EXPECT_EQ(newest.watcherGenerations, snapshot) << c.name;
        EXPECT_LE(newest.assets.size(), std::size_t(2 * StartupBrowsePreview::pageLimit)) << c.name;
        const QStringList page = pageIds(newest, c.scope);
        // Two empty pages would compare equal, so the page must hold something first.
        EXPECT_FALSE(page.isEmpty()) << c.name;
        EXPECT_EQ(page, pageIds(whole, c.scope)) << c.name;
        // The counts cover the saved folders in full even when the scope is outer/inner; narrowing
        // the page may not narrow them.
        const QHash<QUrl, int> counts{{folderKey(url("outer")), whole.completeFolderCounts.value(folderKey(url("outer")))},
                                      {folderKey(url("other")), whole.completeFolderCounts.value(folderKey(url("other")))}};
        EXPECT_EQ(newest.completeFolderCounts, counts) << c.name;
    }
}

} // namespace
} // namespace glimmerdeck::sources
