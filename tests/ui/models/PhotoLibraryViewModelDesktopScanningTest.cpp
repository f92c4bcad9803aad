/*
 * Exercises the library's handling of the user's Desktop against real files in the test's home:
 * which images count, which are new since the last scan, and what happens when the bookmark is
 * stale or absent. Access goes through a bookmark in the settings, and a scan date stored beside
 * it separates old files from new ones. Scan dates come from the test's clock, while birth times
 * come from the file system, so tests about new files set the stored date from a real file.
 * Results are compared as sorted ids, because scan order is not part of the contract.
 */
#include "ui/models/LibraryViewModelRig.h"

#include "core/AsyncKit.h"
#include "platform/fileattributes/FileAttributes.h"
#include "platform/folderwatch/RecursiveFolderWatcher.h"
#include "sources/DesktopSourceAccess.h"

#include <gtest/gtest.h>

#include <chrono>

namespace glimmerdeck::ui::test {
namespace {

using namespace std::chrono_literals;

// The user's Desktop in the test's home: "Desktop" and its files, relative to it.
class DesktopScanningTest : public LibraryViewModelRig {
protected:
    void SetUp() override {
        LibraryViewModelRig::SetUp();
        const std::optional<QUrl> desktopURL = sources::DesktopSourceAccess::desktopDirectoryURL();
        ASSERT_TRUE(desktopURL);
        desktop = QDir::cleanPath(desktopURL->toLocalFile());
        // Stops before anything is written if the Desktop resolves outside the test's root, which
        // would otherwise put test files on the real one.
        ASSERT_TRUE(desktop.startsWith(root()));
        ASSERT_TRUE(QDir().mkpath(desktop));
        // The bookmark is made from an existing directory, so the folder has to be created first.
        defaults->setData(sources::ScreenshotLibrary::desktopFolderBookmarkKey,
                          sources::BookmarkHelper::folderBookmarkData(QUrl::fromLocalFile(desktop)));
    }
    QString onDesktop(const QString& relative) const { return desktop + QLatin1Char('/') + relative; }
    // The Desktop gets a watcher that reports nothing: when the clock moves on, no rescan of the
    // watcher's own merges the Desktop's files in besides the checks.
    void watchDesktopQuietly() {
        // A check starts a watcher for the Desktop when there is none, so this silent one has to
        // be in place before the first check. It is filed under the same folderKey the library
        // uses.
        photoLibrary->folderImportCoordinator().watchers.emplace(
            sources::folderKey(QUrl::fromLocalFile(desktop)),
            std::make_unique<platform::RecursiveFolderWatcher>(
                desktop, platform::RecursiveFolderWatcher::Callbacks{[] {}, [](auto) {}, [] {}}));
    }
    void write(const QString& relative) {
        const QString file = onDesktop(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        // The bytes are PNG whatever the extension says, so the .jpg and .jpeg names in these
        // tests hold PNG data too.
        glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(8, 8), file, "png");
    }
    void writeOther(const QString& relative) {
        QDir().mkpath(QFileInfo(onDesktop(relative)).absolutePath());
        // Enough for files that are judged by name alone, such as photo.HEIF, which is counted
        // although it holds no image.
        glimmerdeck::test::writeBytes(onDesktop(relative), QByteArrayLiteral("not read as an image here"));
    }
    QString id(const QString& relative) const { return fileAsset(onDesktop(relative)).id(); }
    // Sorted here and in idsOf, so two lists match when they hold the same screenshots in any
    // order.
    QStringList ids(const QStringList& relatives) const {
        QStringList out;
        for (const QString& relative : relatives) out.append(id(relative));
        out.sort();
        return out;
    }
    static QStringList idsOf(const library::ScreenshotSourceSet& sources) {
        QStringList out;
        for (const auto& source : sources) out.append(source.id());
        out.sort();
        return out;
    }
    static QDateTime birthTime(const QString& file) {
        const auto attributes = platform::readFileAttributes(file);
        // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal
        // form. A failure is recorded and an invalid date returned.
        EXPECT_TRUE(attributes && attributes->birthTime);
        return attributes && attributes->birthTime ? attributes->birthTime->toDateTime() : QDateTime();
    }
    // The file system stamps birth times with its own coarse clock: waits until it has moved past
    // the file's, so the next file is born strictly later.
    void waitForLaterBirthTime(const QString& file) {
        const QDateTime born = birthTime(file);
        const QString probe = path(QStringLiteral("probe"));
        EXPECT_TRUE(glimmerdeck::test::waitUntil([&] {
            // The probe is deleted before each attempt, because rewriting an existing file would
            // keep its old birth time and the loop would never see a later one. It is not placed
            // on the Desktop, so no scan picks it up.
            QFile::remove(probe);
            glimmerdeck::test::writeBytes(probe, QByteArrayLiteral("p"));
            return birthTime(probe) > born;
        }));
    }

    QString desktop;
};

TEST_F(DesktopScanningTest, ImagesOnTheDesktopAndAnywhereInItsScreenshotFoldersAreDesktopScreenshots) {
    // Covers an upper-case extension, images deep inside a matching folder, and folder names that
    // match only in part, such as "Snapshots backup".
    const QStringList counted{QStringLiteral("Shot.PNG"),
                              QStringLiteral("Screenshots/a.png"),
                              QStringLiteral("Screenshots/2024/b.jpg"),
                              QStringLiteral("My Screen Shots 2024/deep/er/c.jpeg"),
                              QStringLiteral("Snapshots backup/d.png"),
                              QStringLiteral("Pictures/e.png"),
                              QStringLiteral("Images/f.png")};
    for (const QString& file : counted) write(file);
    writeOther(QStringLiteral("photo.HEIF"));
    // Each is left out for its own reason: a type that is not taken, a hidden file, a folder name
    // that does not match ("Photos"), or a hidden folder, even one inside Screenshots.
    const QStringList passedOver{QStringLiteral("notes.pdf"), QStringLiteral("image.gif"), QStringLiteral("image.tiff"),
                                 QStringLiteral(".shot.png"), QStringLiteral("Photos/g.png"),
                                 QStringLiteral("Screenshots/.hidden/h.png"), QStringLiteral(".cache/i.png")};
    for (const QString& file : passedOver) {
        // The .png files get real image data, so they are passed over for their name or place and
        // not because they could not be read.
        if (file.endsWith(QStringLiteral(".png"))) write(file);
        else writeOther(file);
    }
    defaults->remove(sources::ScreenshotLibrary::lastDesktopScanDateKey);

    const library::ScreenshotSourceSet found = blockingWait(photoLibrary->fetchDesktopScreenshotSources());

    EXPECT_EQ(idsOf(found), ids(counted + QStringList{QStringLiteral("photo.HEIF")}));
    // Exact equality works because the test's clock stands still until a test advances it.
    EXPECT_EQ(defaults->dateValue(sources::ScreenshotLibrary::lastDesktopScanDateKey), clock->wallNow());
}

TEST_F(DesktopScanningTest, TheScreenshotsFolderComesFirstAndOnlyOnce) {
    // Three of the four names match; "Work" does not. Captures is created before Screenshots, so
    // coming first is not a matter of creation order.
    for (const QString& folder : {QStringLiteral("Captures"), QStringLiteral("Screenshots"), QStringLiteral("Work"),
                                  QStringLiteral("screen_shots of 2023")}) {
        ASSERT_TRUE(QDir().mkpath(onDesktop(folder)));
    }
    // A plain file whose name would match, to show that only directories are returned.
    writeOther(QStringLiteral("snap.png.txt"));
    const QList<QUrl> folders = sources::ScreenshotLibrary::findScreenshotFolders(QUrl::fromLocalFile(desktop));
    ASSERT_EQ(folders.size(), 3);
    // The returned URLs end in a slash. Only the first place is fixed; the others are looked up
    // with contains, and the size of 3 rules out a second Screenshots entry.
    EXPECT_EQ(folders[0], QUrl::fromLocalFile(onDesktop(QStringLiteral("Screenshots/"))));
    EXPECT_TRUE(folders.contains(QUrl::fromLocalFile(onDesktop(QStringLiteral("Captures/")))));
    EXPECT_TRUE(folders.contains(QUrl::fromLocalFile(onDesktop(QStringLiteral("screen_shots of 2023/")))));
}

TEST_F(DesktopScanningTest, NewScreenshotsAreThoseBornStrictlyAfterTheLastScan) {
    write(QStringLiteral("old.png"));
    write(QStringLiteral("Screenshots/old.png"));
    watchDesktopQuietly();
    // A first check without a last scan date finds every Desktop screenshot and stamps the date.
    defaults->remove(sources::ScreenshotLibrary::lastDesktopScanDateKey);
    // With no stored date every Desktop screenshot counts as new, including those in the
    // Screenshots folder.
    blockingWait(photoLibrary->checkForNewDesktopScreenshots());
    EXPECT_EQ(idsOf(photoLibrary->assets()), ids({QStringLiteral("old.png"), QStringLiteral("Screenshots/old.png")}));
    EXPECT_EQ(defaults->dateValue(sources::ScreenshotLibrary::lastDesktopScanDateKey), clock->wallNow());

    // The last scan at the moment the boundary file was born: that file is not new, later ones are.
    write(QStringLiteral("boundary.png"));
    // Without the wait, new.png could get the same birth time as boundary.png and be left out
    // along with it.
    waitForLaterBirthTime(onDesktop(QStringLiteral("boundary.png")));
    write(QStringLiteral("new.png"));
    write(QStringLiteral("Screenshots/new.png"));
    const QDateTime boundary = birthTime(onDesktop(QStringLiteral("boundary.png")));
    defaults->setDate(sources::ScreenshotLibrary::lastDesktopScanDateKey, boundary);
    // Moves the clock so that the new stamp differs from the first one and the later check on the
    // date means something.
    clock->advance(1s);
    blockingWait(photoLibrary->checkForNewDesktopScreenshots());
    // The two old files are still there from the first check. boundary.png is missing because its
    // birth time equals the stored date, and only later ones count.
    EXPECT_EQ(idsOf(photoLibrary->assets()), ids({QStringLiteral("old.png"), QStringLiteral("Screenshots/old.png"),
                                                  QStringLiteral("new.png"), QStringLiteral("Screenshots/new.png")}));
    EXPECT_EQ(defaults->dateValue(sources::ScreenshotLibrary::lastDesktopScanDateKey), clock->wallNow());

    // A check that finds nothing leaves the date alone.
    const QDateTime stamped = clock->wallNow();
    clock->advance(1s);
    blockingWait(photoLibrary->checkForNewDesktopScreenshots());
    EXPECT_EQ(defaults->dateValue(sources::ScreenshotLibrary::lastDesktopScanDateKey), stamped);
}

// The cutoff of a folder scan is inclusive, whereas the check for new screenshots leaves out a
// file born exactly at the last scan. Changing one comparison to match the other would break one
// of these two tests.
TEST_F(DesktopScanningTest, AFileBornExactlyAtTheCutoffCountsAndAnEarlierOneDoesNot) {
    write(QStringLiteral("Screenshots/earlier.png"));
    // Makes sure the two files differ in birth time, or the earlier one would also lie at the
    // cutoff.
    waitForLaterBirthTime(onDesktop(QStringLiteral("Screenshots/earlier.png")));
    write(QStringLiteral("Screenshots/at.png"));
    const QDateTime cutoff = birthTime(onDesktop(QStringLiteral("Screenshots/at.png")));
    const library::ScreenshotSourceSet found =
        sources::ScreenshotLibrary::scanFolderForScreenshots(QUrl::fromLocalFile(onDesktop(QStringLiteral("Screenshots"))), true, cutoff);
    EXPECT_EQ(idsOf(found), ids({QStringLiteral("Screenshots/at.png")}));
}

TEST_F(DesktopScanningTest, TheNewScreenshotScanStartsOneWatcherForTheDesktopBeforeReading) {
    blockingWait(photoLibrary->checkForNewDesktopScreenshots());
    // The repeated check must find the existing watcher and not add another. The Desktop is empty
    // here, so watching does not depend on finding a screenshot.
    blockingWait(photoLibrary->checkForNewDesktopScreenshots());
    EXPECT_EQ(watchedKeys(), QList<QUrl>{sources::folderKey(QUrl::fromLocalFile(desktop))});
}

TEST_F(DesktopScanningTest, AStaleDesktopBookmarkIsSkippedByScansButRefreshedAtLaunch) {
    write(QStringLiteral("shot.png"));
    // The old directory is moved aside and a new one made at the same path. The path still exists,
    // but the bookmark was made for the directory that moved, which is what makes it stale.
    ASSERT_TRUE(QDir().rename(desktop, desktop + QStringLiteral(".old")));
    ASSERT_TRUE(QDir().mkpath(desktop));
    // The new Desktop holds a screenshot, so the empty result below comes from the stale bookmark
    // and not from an empty folder.
    write(QStringLiteral("shot.png"));
    const QByteArray staleBookmark = *defaults->dataValue(sources::ScreenshotLibrary::desktopFolderBookmarkKey);

    EXPECT_TRUE(blockingWait(photoLibrary->fetchDesktopScreenshotSources()).isEmpty());
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Desktop folder bookmark is stale or cannot be accessed")));

    // This is the call that renews the bookmark; the scan before it only logged the problem and
    // returned nothing. Once renewed, the same fetch finds the file.
    const std::optional<QUrl> accessed = blockingWait(photoLibrary->accessStoredDesktopFolder());
    ASSERT_TRUE(accessed);
    // cleanPath drops a trailing slash, so the comparison does not depend on how the URL is
    // spelled.
    EXPECT_EQ(QDir::cleanPath(accessed->toLocalFile()), desktop);
    const QByteArray refreshed = *defaults->dataValue(sources::ScreenshotLibrary::desktopFolderBookmarkKey);
    EXPECT_NE(refreshed, staleBookmark);
    EXPECT_FALSE(sources::BookmarkHelper::resolve(refreshed).isStale);
    EXPECT_EQ(idsOf(blockingWait(photoLibrary->fetchDesktopScreenshotSources())), ids({QStringLiteral("shot.png")}));
}

TEST_F(DesktopScanningTest, WithoutADesktopBookmarkNothingIsScannedNorStamped) {
    write(QStringLiteral("shot.png"));
    // The screenshot stays on disk, so everything below that comes back empty does so for want of
    // a bookmark.
    defaults->remove(sources::ScreenshotLibrary::desktopFolderBookmarkKey);
    EXPECT_FALSE(photoLibrary->hasDesktopFolderAccess());
    EXPECT_EQ(blockingWait(photoLibrary->accessStoredDesktopFolder()), std::nullopt);
    EXPECT_TRUE(blockingWait(photoLibrary->fetchDesktopScreenshotSources()).isEmpty());
    // No date may be stored by a scan that did not happen: a later first scan would take older
    // files for already seen.
    EXPECT_EQ(defaults->dateValue(sources::ScreenshotLibrary::lastDesktopScanDateKey), std::nullopt);
    blockingWait(photoLibrary->checkForNewDesktopScreenshots());
    EXPECT_TRUE(photoLibrary->assets().isEmpty());
    EXPECT_TRUE(watchedKeys().isEmpty());
}

TEST_F(DesktopScanningTest, TheLaunchFetchWatchesTheDesktopAndRebuildsTheFilePartOfTheLibrary) {
    write(QStringLiteral("shot.png"));
    write(QStringLiteral("Screenshots/older.png"));
    writeScreenshot(QStringLiteral("added/one.png"));
    auto adding = folders->addFolder(QUrl::fromLocalFile(path(QStringLiteral("added"))), {});
    // Waits until the folder is added, because its watcher is what makes the refresh list it.
    blockingWait(std::move(adding));
    library::ScreenshotSourceSet before;
    // Stands for an item from the photo library, which no folder scan can find. It has to survive
    // the rebuild, while the vanished file next to it has to go.
    before.append(library::PhotosAsset{QStringLiteral("kept"), std::nullopt, 10, 10});
    before.append(fileAsset(path(QStringLiteral("gone.png")))); // a file no scan finds any more
    // Leaves only those two in the library, so the Desktop files and added/one.png can come back
    // only through the refresh.
    photoLibrary->setAssets(before);

    photoLibrary->fetchDesktopScreenshots();

    QStringList expected = ids({QStringLiteral("shot.png"), QStringLiteral("Screenshots/older.png")});
    expected << fileAsset(path(QStringLiteral("added/one.png"))).id() << QStringLiteral("photos://kept");
    expected.sort();
    // The watched folders are listed off the main thread: the list follows soon after.
    EXPECT_TRUE(glimmerdeck::test::waitUntil([&] { return idsOf(photoLibrary->assets()) == expected; }))
        << idsOf(photoLibrary->assets()).join(u',').toStdString();
    QList<QUrl> watched = watchedKeys();
    // The order of the watched keys is not promised, so both lists are sorted before they are
    // compared.
    std::sort(watched.begin(), watched.end());
    QList<QUrl> expectedWatched{sources::folderKey(QUrl::fromLocalFile(desktop)),
                                sources::folderKey(QUrl::fromLocalFile(path(QStringLiteral("added"))))};
    std::sort(expectedWatched.begin(), expectedWatched.end());
    EXPECT_EQ(watched, expectedWatched);
}

// As the saved folders and the new-screenshot check do: the refresh then lists the Desktop once, as a
// watched folder, with no count of its own before.
TEST_F(DesktopScanningTest, TheLaunchFetchWatchesTheDesktopWhateverItHolds) {
    photoLibrary->fetchDesktopScreenshots();

    // The log line is the only sign that the refresh has ended, since an empty Desktop leaves the
    // list as empty as before. A count of one also means a single refresh so far.
    EXPECT_TRUE(glimmerdeck::test::waitUntil(
        [&] { return logMessages().filter(QStringLiteral("refreshScreenshots: Preserved")).size() == 1; }));
    EXPECT_EQ(watchedKeys(), QList<QUrl>{sources::folderKey(QUrl::fromLocalFile(desktop))});
    EXPECT_TRUE(photoLibrary->assets().isEmpty());
}

TEST_F(DesktopScanningTest, WithoutADesktopTheLaunchFetchRefreshesOnlyTheWatchedFolders) {
    // Lies on the Desktop throughout and must not turn up in the result, since there is no
    // bookmark to reach it by.
    write(QStringLiteral("shot.png"));
    writeScreenshot(QStringLiteral("added/one.png"));
    auto adding = folders->addFolder(QUrl::fromLocalFile(path(QStringLiteral("added"))), {});
    blockingWait(std::move(adding));
    // Removed after the other folder was added, so that folder is still watched and is the one
    // source left to refresh.
    defaults->remove(sources::ScreenshotLibrary::desktopFolderBookmarkKey);

    photoLibrary->fetchDesktopScreenshots();

    EXPECT_TRUE(glimmerdeck::test::waitUntil(
        [&] { return idsOf(photoLibrary->assets()) == QStringList{fileAsset(path(QStringLiteral("added/one.png"))).id()}; }));
    EXPECT_EQ(watchedKeys(), QList<QUrl>{sources::folderKey(QUrl::fromLocalFile(path(QStringLiteral("added"))))});
}

} // namespace
} // namespace glimmerdeck::ui::test
