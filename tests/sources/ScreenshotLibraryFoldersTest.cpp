/*
 * Tests the library's saved folders from launch to removal: folders that are missing, stale, back
 * again, removed by the user or overlapping the photo library folder. Bookmarks are stored while
 * the folders exist, the folders are then moved or deleted, and loadSavedFolders plays the launch.
 * Files and watchers are real but time is virtual, so the look for a missing folder comes due when
 * a test advances the clock, and its outcome is polled for. The saved list, the unavailable list,
 * the watcher keys, the stored bookmarks and the announcements are then checked against each
 * other.
 */
#include "ScreenshotLibraryRig.h"

#include "core/AsyncKit.h"
#include "library/AppNotifications.h"
#include "library/CanonicalFileURL.h"
#include "platform/photos/LivePhotoAssetProvider.h"
#include "platform/photos/PhotoAssetQuery.h"
#include "platform/photos/PhotoLibraryFolder.h"
#include "sources/BookmarkHelper.h"
#include "sources/FolderKey.h"
#include "sources/PhotoAssetSnapshot.h"
#include "support/TestImages.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::sources;
using namespace glimmerdeck::sources::rigs;

namespace {

// The library's saved folders over real folders of the temporary root, watched for real.
class SavedFoldersTest : public ScreenshotLibraryTest {
protected:
    // Stops the real watchers before the base fixture takes its part down. The pointer is tested
    // because a test may end before it has made a library.
    void TearDown() override {
        if (screenshotLibrary) screenshotLibrary->folderImportCoordinator().stopAllWatching();
        ScreenshotLibraryTest::TearDown();
    }
    // Works for a folder that exists already too, as mkpath then succeeds. It uses EXPECT because
    // a fatal assertion cannot stand in a function that returns a value.
    QString makeFolder(const QString& relative) {
        EXPECT_TRUE(QDir().mkpath(path(relative)));
        return path(relative);
    }
    // The folder as a resolved bookmark names it: canonical, ending in "/".
    QUrl folderURL(const QString& relative) const {
        return QUrl::fromLocalFile(library::canonicalFilePath(path(relative)) + QStringLiteral("/"));
    }
    // Replaces the whole stored list. The order given here is the saved order, which later decides
    // where a returning folder goes in the list.
    void storeBookmarks(const QStringList& relatives) {
        QList<QByteArray> bookmarks;
        for (const QString& relative : relatives)
            bookmarks.append(BookmarkHelper::folderBookmarkData(QUrl::fromLocalFile(makeFolder(relative))));
        settings->setDataList(ScreenshotLibrary::savedFolderBookmarksKey, bookmarks);
    }
    // A missing entry counts as zero, the same as an empty list.
    qsizetype storedBookmarkCount() const {
        return settings->dataListValue(ScreenshotLibrary::savedFolderBookmarksKey).value_or(QList<QByteArray>{}).size();
    }
    // Makes any parent folders that are missing, so writing a shot also brings a deleted folder
    // back. The canonical path it returns is the id the library gives the file.
    QString writeShot(const QString& relative) {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(8, 8), path(relative), "png");
        return library::canonicalFilePath(path(relative));
    }
    // Sorted so that a comparison does not depend on the order in which the watchers are kept;
    // expected lists of several keys are sorted the same way.
    QList<QUrl> watchedKeys() const {
        QList<QUrl> keys;
        for (const auto& [key, watcher] : screenshotLibrary->folderImportCoordinator().watchers) keys.append(key);
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    // A launch with "a" on disk and "share/shots" saved but gone with its share.
    ScreenshotLibrary& launchWithShareAway() {
        // The bookmarks are made while both folders exist, and the share is deleted only
        // afterwards. The missing folder comes first, which lets a test see whether it returns to
        // its old place.
        storeBookmarks({QStringLiteral("share/shots"), QStringLiteral("a")});
        EXPECT_TRUE(QDir(path(QStringLiteral("share"))).removeRecursively());
        ScreenshotLibrary& library = makeLibrary();
        library.loadSavedFolders();
        return library;
    }
};

} // namespace

TEST_F(SavedFoldersTest, AFolderMissingAtLaunchIsKeptAsUnavailableWithNothingForgotten) {
    // Registered before the library is made, so an announcement during the launch would be caught
    // as well.
    const auto& missing = observe(library::AppNotification::watchedFolderMissing);

    ScreenshotLibrary& library = launchWithShareAway();

    EXPECT_EQ(library.savedFolders(), QList<QUrl>{folderURL(QStringLiteral("a"))});
    EXPECT_EQ(library.unavailableFolders(), QList<QUrl>{folderURL(QStringLiteral("share/shots"))});
    EXPECT_EQ(watchedKeys(), QList<QUrl>{folderKey(folderURL(QStringLiteral("a")))});
    // Both bookmarks are still stored: the missing folder is out of the saved list but not out of
    // the settings.
    EXPECT_EQ(storedBookmarkCount(), 2);
    EXPECT_TRUE(missing.empty()) << "the announcement has the folder's cached results cleared";

    // A second launch with the share still away keeps it all the same.
    library.loadSavedFolders();
    EXPECT_EQ(library.unavailableFolders(), QList<QUrl>{folderURL(QStringLiteral("share/shots"))});
    EXPECT_EQ(storedBookmarkCount(), 2);
    EXPECT_TRUE(missing.empty());
}

TEST_F(SavedFoldersTest, AnUnavailableFolderThatComesBackIsWatchedAndItsScreenshotsJoinTheList) {
    ScreenshotLibrary& library = launchWithShareAway();
    // Made after the launch, so it counts the change caused by the return and not the one that
    // made the folder unavailable.
    QSignalSpy unavailableChanges(&library, &ScreenshotLibrary::unavailableFoldersChanged);
    const QString shot = writeShot(QStringLiteral("share/shots/back.png"));

    // Not looked for before the check is due.
    clock->advance(MissingFolderWatch::checkInterval - std::chrono::seconds(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(library.unavailableFolders().size(), 1);

    // This second completes the interval exactly. The result is polled for, since the folder need
    // not be back by the time advance returns.
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return library.unavailableFolders().isEmpty(); }));
    EXPECT_EQ(unavailableChanges.count(), 1);
    // Back in its place: it was saved before "a".
    EXPECT_EQ(library.savedFolders(),
              (QList<QUrl>{folderURL(QStringLiteral("share/shots")), folderURL(QStringLiteral("a"))}));
    QList<QUrl> expectedKeys{folderKey(folderURL(QStringLiteral("a"))), folderKey(folderURL(QStringLiteral("share/shots")))};
    std::sort(expectedKeys.begin(), expectedKeys.end());
    EXPECT_EQ(watchedKeys(), expectedKeys);
    // Waited for separately, because the folder can leave the unavailable list before its files
    // have been listed.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return library.assetWithID(shot).has_value(); }));
    EXPECT_EQ(storedBookmarkCount(), 2);

    // From now on it is followed like any watched folder.
    const QString later = writeShot(QStringLiteral("share/shots/later.png"));
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] {
        // The file event arrives in real time, while waits inside the library run on the virtual
        // clock. Moving the clock by 100 ms at each poll lets such a wait run out whenever it
        // began; a single advance could come before the event and be lost.
        clock->advance(std::chrono::milliseconds(100));
        return library.assetWithID(later).has_value();
    }));
}

// A disk mounted again shows the same path with another device or inode: the bookmark reads stale.
// It is kept in "SavedFolderBookmarks", looked at again like a missing folder, and renewed once back.
TEST_F(SavedFoldersTest, AStaleBookmarkIsKeptAndCheckedAgainNotForgotten) {
    storeBookmarks({QStringLiteral("disk/shots"), QStringLiteral("a")});
    // The folder made again is made while the old one still stands, so it cannot get the old one's inode.
    makeFolder(QStringLiteral("disk/again"));
    ASSERT_TRUE(QDir(path(QStringLiteral("disk/shots"))).removeRecursively());
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("disk/again")), path(QStringLiteral("disk/shots"))));
    const QList<QByteArray> before = settings->dataListValue(ScreenshotLibrary::savedFolderBookmarksKey).value();
    // Confirms the setup before anything is tested: without a stale bookmark the rest would pass
    // through the ordinary path for a folder that is present.
    ASSERT_TRUE(BookmarkHelper::resolve(before.front()).isStale);

    ScreenshotLibrary& library = makeLibrary();
    library.loadSavedFolders();
    EXPECT_EQ(library.savedFolders(), QList<QUrl>{folderURL(QStringLiteral("a"))});
    EXPECT_EQ(library.unavailableFolders(), QList<QUrl>{folderURL(QStringLiteral("disk/shots"))});
    // Byte for byte the same, so the launch neither drops the stale bookmark, nor renews it early,
    // nor changes the order.
    EXPECT_EQ(settings->dataListValue(ScreenshotLibrary::savedFolderBookmarksKey).value(), before);
    EXPECT_EQ(logMessages().filter(QStringLiteral("Watched-folder bookmark is stale, checking the folder again: ")).size(), 1);

    const QString shot = writeShot(QStringLiteral("disk/shots/back.png"));
    clock->advance(MissingFolderWatch::checkInterval);
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return library.unavailableFolders().isEmpty(); }));
    EXPECT_EQ(library.savedFolders(),
              (QList<QUrl>{folderURL(QStringLiteral("disk/shots")), folderURL(QStringLiteral("a"))}));
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return library.assetWithID(shot).has_value(); }));
    const QList<QByteArray> after = settings->dataListValue(ScreenshotLibrary::savedFolderBookmarksKey).value();
    ASSERT_EQ(after.size(), 2);
    // The first bookmark now resolves as current and to the same folder in the same place, while
    // the second one's bytes are untouched: the renewal replaces one entry and does not rewrite
    // the others.
    EXPECT_FALSE(BookmarkHelper::resolve(after.front()).isStale);
    EXPECT_EQ(BookmarkHelper::resolve(after.front()).folder, folderURL(QStringLiteral("disk/shots")));
    EXPECT_EQ(after.back(), before.back());
}

TEST_F(SavedFoldersTest, RemovingAnUnavailableFolderForgetsItAndHasItsCachedResultsCleared) {
    ScreenshotLibrary& library = launchWithShareAway();
    const auto& missing = observe(library::AppNotification::watchedFolderMissing);
    QSignalSpy unavailableChanges(&library, &ScreenshotLibrary::unavailableFoldersChanged);
    std::vector<std::pair<QUrl, library::ScreenshotSourceSet>> completions;

    // Spelled without the closing slash that the library's own URL has. The removal has to find
    // the folder all the same and hand the caller's spelling back to the completion.
    const QUrl spelling = QUrl::fromLocalFile(path(QStringLiteral("share/shots")));
    library.removeFolder(spelling, [&completions](QUrl folder, library::ScreenshotSourceSet owned) {
        completions.emplace_back(folder, owned);
    });

    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return !completions.empty(); }));
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].first, spelling);
    // The folder was away from launch on and none of its files were listed, so it owns nothing in
    // the asset list.
    EXPECT_TRUE(completions[0].second.isEmpty());
    EXPECT_TRUE(library.unavailableFolders().isEmpty());
    EXPECT_EQ(unavailableChanges.count(), 1);
    EXPECT_EQ(library.savedFolders(), QList<QUrl>{folderURL(QStringLiteral("a"))});
    EXPECT_EQ(storedBookmarkCount(), 1);
    // Unlike a folder that is merely missing, one removed by the user is announced, once and by
    // its canonical path, so that its cached results can go.
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].userInfo.value(library::AppNotificationKey::path).toString(),
              library::canonicalFilePath(path(QStringLiteral("share/shots"))));

    // Forgotten for good: its return brings nothing back.
    writeShot(QStringLiteral("share/shots/back.png"));
    // Two whole intervals, so a check still scheduled for the forgotten folder would have come due
    // and found it on disk again.
    clock->advance(MissingFolderWatch::checkInterval * 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(library.savedFolders(), QList<QUrl>{folderURL(QStringLiteral("a"))});
    // Loading from the settings once more shows that the bookmark is gone as well, not just the
    // entry in memory.
    library.loadSavedFolders();
    EXPECT_EQ(library.savedFolders(), QList<QUrl>{folderURL(QStringLiteral("a"))});
}

// A Desktop not on disk at launch (a home not mounted, a Desktop renamed for a while) keeps its keys and
// its cached results, waits among the unavailable folders with neither watcher nor listing, and comes
// back first once it is on disk again, without a new launch.
TEST_F(SavedFoldersTest, TheDesktopMissingAtLaunchIsKeptAndComesBackFirstWithoutANewLaunch) {
    const auto& missing = observe(library::AppNotification::watchedFolderMissing);
    const QUrl desktop = QUrl::fromLocalFile(makeFolder(QStringLiteral("Desktop")));
    settings->setData(ScreenshotLibrary::desktopFolderBookmarkKey, BookmarkHelper::folderBookmarkData(desktop));
    settings->setString(ScreenshotLibrary::desktopFolderPathKey, path(QStringLiteral("Desktop")));
    const QByteArray bookmark = *settings->dataValue(ScreenshotLibrary::desktopFolderBookmarkKey);
    storeBookmarks({QStringLiteral("a")});
    // Written while the Desktop is in place, because the id is its canonical path under that name
    // and is looked for again after the return.
    const QString onDesktop = writeShot(QStringLiteral("Desktop/shot.png"));
    const QString inA = writeShot(QStringLiteral("a/shot.png"));
    const QUrl desktopURL = folderURL(QStringLiteral("Desktop"));
    // Renamed and not deleted, so the folder that comes back is the very same one. Its bookmark
    // stays valid, and the test can demand below that its bytes have not changed.
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("Desktop")), path(QStringLiteral("Desktop (away)"))));

    ScreenshotLibrary& library = makeLibrary();
    library.loadSavedFolders();
    // Both ways of scanning the Desktop are tried while it is away. Neither may store a scan date
    // or log a failed listing.
    library.fetchDesktopScreenshots();
    blockingWait(library.checkForNewDesktopScreenshots());

    EXPECT_EQ(library.savedFolders(), QList<QUrl>{folderURL(QStringLiteral("a"))});
    EXPECT_EQ(library.unavailableFolders(), QList<QUrl>{desktopURL});
    EXPECT_EQ(settings->dataValue(ScreenshotLibrary::desktopFolderBookmarkKey), bookmark);
    EXPECT_EQ(settings->stringValue(ScreenshotLibrary::desktopFolderPathKey), path(QStringLiteral("Desktop")));
    EXPECT_TRUE(missing.empty()) << "the announcement has the Desktop's cached results cleared";
    // The watched folders are listed all the same; the Desktop is neither watched nor listed.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return library.assetWithID(inA).has_value(); }));
    EXPECT_EQ(watchedKeys(), QList<QUrl>{folderKey(folderURL(QStringLiteral("a")))});
    EXPECT_FALSE(settings->contains(ScreenshotLibrary::lastDesktopScanDateKey));
    EXPECT_TRUE(logMessages().filter(QStringLiteral("Failed to create enumerator")).isEmpty());
    EXPECT_TRUE(logMessages().filter(QStringLiteral("could not access source")).isEmpty());

    ASSERT_TRUE(QDir().rename(path(QStringLiteral("Desktop (away)")), path(QStringLiteral("Desktop"))));
    clock->advance(MissingFolderWatch::checkInterval);
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return library.unavailableFolders().isEmpty(); }));
    // The Desktop goes before the saved folders although it came back after them.
    EXPECT_EQ(library.savedFolders(), (QList<QUrl>{desktopURL, folderURL(QStringLiteral("a"))}));
    QList<QUrl> expectedKeys{folderKey(desktopURL), folderKey(folderURL(QStringLiteral("a")))};
    std::sort(expectedKeys.begin(), expectedKeys.end());
    EXPECT_EQ(watchedKeys(), expectedKeys);
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return library.assetWithID(onDesktop).has_value(); }));
    EXPECT_EQ(settings->dataValue(ScreenshotLibrary::desktopFolderBookmarkKey), bookmark);
    EXPECT_TRUE(missing.empty());

    // The next launch loads it as it always did.
    library.loadSavedFolders();
    EXPECT_EQ(library.savedFolders(), (QList<QUrl>{desktopURL, folderURL(QStringLiteral("a"))}));
    EXPECT_TRUE(library.unavailableFolders().isEmpty());
}

// Only a Desktop bookmark that cannot be read is dropped and announced, by its stored path.
TEST_F(SavedFoldersTest, ADesktopBookmarkThatCannotBeReadIsDroppedAndAnnounced) {
    const auto& missing = observe(library::AppNotification::watchedFolderMissing);
    settings->setData(ScreenshotLibrary::desktopFolderBookmarkKey, QByteArrayLiteral("no bookmark"));
    settings->setString(ScreenshotLibrary::desktopFolderPathKey, path(QStringLiteral("Desktop")));

    ScreenshotLibrary& library = makeLibrary();
    library.loadSavedFolders();

    EXPECT_TRUE(library.savedFolders().isEmpty());
    EXPECT_TRUE(library.unavailableFolders().isEmpty());
    EXPECT_FALSE(settings->contains(ScreenshotLibrary::desktopFolderBookmarkKey));
    EXPECT_FALSE(settings->contains(ScreenshotLibrary::desktopFolderPathKey));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].userInfo.value(library::AppNotificationKey::path).toString(), path(QStringLiteral("Desktop")));
}

// A folder overlapping the photo library folder in either direction is refused, as its files would
// otherwise come in twice. The last case is the counterpart: "Pictures/Wallpapers" shares a parent
// with the library folder but neither holds the other, so it is added.
TEST_F(SavedFoldersTest, AFolderThatIsInsideOrHoldsThePhotoLibraryFolderIsNotAdded) {
    struct Case {
        const char* name;
        QString folder; // relative
        bool added;
    };
    const std::vector<Case> cases{
        {"the photo library folder", QStringLiteral("Pictures/Screenshots"), false},
        {"a folder inside it", QStringLiteral("Pictures/Screenshots/2024"), false},
        {"a folder holding it", QStringLiteral("Pictures"), false},
        {"a link to it", QStringLiteral("link"), false},
        {"a folder beside it", QStringLiteral("Pictures/Wallpapers"), true},
    };
    makeFolder(QStringLiteral("Pictures/Screenshots/2024"));
    makeFolder(QStringLiteral("Pictures/Wallpapers"));
    // The link's own path lies outside the library folder, so comparing paths as they are spelled
    // would let it through; it has to be resolved first.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("Pictures/Screenshots")), path(QStringLiteral("link"))));
    writeShot(QStringLiteral("Pictures/Screenshots/2024/shot.png"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->clear();
        settings->setString(platform::PhotoLibraryFolder::settingKey, path(QStringLiteral("Pictures/Screenshots")));
        ScreenshotLibrary& library = makeLibrary();
        // The log goes on across the cases, so each one compares the count before and after. By
        // the fourth case three refusals have been logged, and just one more is expected.
        const qsizetype errorsBefore = logMessages().filter(QStringLiteral("photo library folder")).size();
        int completions = 0;
        int alreadyImported = 0;

        auto adding = library.addFolder(
            QUrl::fromLocalFile(path(c.folder)), [&completions](QUrl, library::ScreenshotSourceSet) { ++completions; },
            [&alreadyImported](QUrl) { ++alreadyImported; });
        blockingWait(std::move(adding));

        // A refusal calls neither callback: the folder was not added, nor is it one that was
        // imported before.
        EXPECT_EQ(completions, c.added ? 1 : 0);
        EXPECT_EQ(alreadyImported, 0);
        EXPECT_EQ(library.savedFolders().size(), c.added ? 1 : 0);
        EXPECT_EQ(storedBookmarkCount(), c.added ? 1 : 0);
        EXPECT_EQ(logMessages().filter(QStringLiteral("photo library folder")).size() - errorsBefore, c.added ? 0 : 1);
        // Stopped at the end of each round, since the next one puts a new library in its place and
        // TearDown reaches the last one only.
        library.folderImportCoordinator().stopAllWatching();
    }
}

// Here the overlapping folder is already saved, so refusing it is no longer possible and
// duplicates have to be kept out when files are listed. Three files lie under "Pictures": two in
// the photo library folder and one beside it.
TEST_F(SavedFoldersTest, ASavedFolderHoldingThePhotoLibraryFolderListsEachScreenshotOnce) {
    settings->setString(platform::PhotoLibraryFolder::settingKey, path(QStringLiteral("Pictures/Screenshots")));
    const QString inLibrary = writeShot(QStringLiteral("Pictures/Screenshots/a.png"));
    const QString deeperInLibrary = writeShot(QStringLiteral("Pictures/Screenshots/2024/b.png"));
    const QString beside = writeShot(QStringLiteral("Pictures/other.png"));
    // Saved before such folders were refused.
    storeBookmarks({QStringLiteral("Pictures")});
    ScreenshotLibrary& library = makeLibrary();
    library.loadSavedFolders();
    ASSERT_EQ(library.savedFolders(), QList<QUrl>{folderURL(QStringLiteral("Pictures"))});
    // The photo library's own items for its two files.
    const platform::LivePhotoAssetProvider provider(path(QStringLiteral("Pictures/Screenshots")), path(QStringLiteral("thumbnails")),
                                                    [](const QByteArray&, int) { return QImage(); });
    library::ScreenshotSourceSet photos;
    for (const platform::PhotoAsset& asset : provider.fetchAssets(platform::PhotoAssetQuery::screenshots()))
        photos.append(library::ScreenshotSource(snapshotOf(asset)));
    ASSERT_EQ(photos.size(), 2);
    library.setAssets(photos);

    // Lists "Pictures" while the photo items are in the library. The two files that those items
    // stand for must not be added a second time as plain files.
    blockingWait(library.refreshScreenshots(ScreenshotLibrary::RefreshScreenshotsMode::importedFolders, true));
    // Offers the same kind of duplicate by another way in: a file from the photo library folder,
    // and the file beside it that the refresh has already listed.
    library.updateAssets(setOf({library::ScreenshotSource(library::CustomAsset(QUrl::fromLocalFile(inLibrary))),
                                fileAt(beside, 1'700'000'000)}));

    // Three ids are expected, two photo items and one file. Both lists are sorted because the
    // order is not what is tested.
    QStringList expected = idsOf(photos) + QStringList{beside};
    QStringList listed = idsOf(library.assets());
    expected.sort();
    listed.sort();
    EXPECT_EQ(listed, expected) << "each file once: as a photo library item, or as a file beside the library";
    EXPECT_FALSE(listed.contains(inLibrary));
    EXPECT_FALSE(listed.contains(deeperInLibrary));

    // Without the photo library's items the watched folder's files are the only listing.
    library.setAssets(library::ScreenshotSourceSet());
    blockingWait(library.refreshScreenshots(ScreenshotLibrary::RefreshScreenshotsMode::importedFolders, true));
    listed = idsOf(library.assets());
    listed.sort();
    expected = QStringList{inLibrary, deeperInLibrary, beside};
    expected.sort();
    EXPECT_EQ(listed, expected);
}
