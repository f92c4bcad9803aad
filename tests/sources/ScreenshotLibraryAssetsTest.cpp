/*
 * Exercises the library's asset list through the ways it changes: being set, merged into, imported
 * into and refreshed from watched folders. Merges are compared with a slow, plain calculation of
 * the same result, and the fingerprint kept by the library with one computed afresh from its list.
 * Where work leaves the main thread, the tests change the list while it is under way and check
 * what survives. Log lines tell apart outcomes that leave the same list behind.
 */
#include "ScreenshotLibraryRig.h"

#include "core/AsyncKit.h"
#include "platform/folderwatch/RecursiveFolderWatcher.h"
#include "sources/ActiveWindowCaptureService.h"
#include "sources/AppleScriptGlobalGuard.h"
#include "sources/DesktopScreenshotScanner.h"
#include "sources/FolderKey.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHashFunctions>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

using namespace glimmerdeck;
using namespace glimmerdeck::sources;
using namespace glimmerdeck::sources::rigs;
using library::ScreenshotSource;

namespace {

QString updateDuplicates() { return QStringLiteral("updateAssets: No new unique assets to add (all were duplicates)"); }

// What an update makes of a list, worked out the long way: the new ids appended, all sorted newest
// first (undated last, a stable sort), then the first element of each id.
std::vector<ScreenshotSource> mergedTheLongWay(const library::ScreenshotSourceSet& listed,
                                               const library::ScreenshotSourceSet& added) {
    std::vector<ScreenshotSource> merged(listed.begin(), listed.end());
    // Taken before anything is appended, so two added elements that share a new id both go in, and
    // the choice between them is left until after the sort.
    const QStringList listedIds = idsOf(listed);
    for (const ScreenshotSource& source : added)
        if (!listedIds.contains(source.id())) merged.push_back(source);
    const auto key = [](const ScreenshotSource& source) {
        const std::optional<QDateTime> date = source.creationDate();
        // The lowest possible key puts undated elements behind every dated one in a descending
        // sort, even those dated before 1970.
        return date ? date->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    // With a strict comparison and a stable sort, equal dates keep the order they had. Listed
    // elements were put in first, so they stay ahead of added ones with the same date.
    std::stable_sort(merged.begin(), merged.end(), [&key](const auto& a, const auto& b) { return key(a) > key(b); });
    // Removing repeats after the sort keeps the newest of each id. If x is added with dates 5 and
    // 9, the 9 comes first and the 5 is dropped; with equal dates the one offered first stays.
    std::vector<ScreenshotSource> unique;
    QSet<QString> seen;
    for (const ScreenshotSource& source : merged)
        if (!seen.contains(source.id())) {
            seen.insert(source.id());
            unique.push_back(source);
        }
    return unique;
}

} // namespace

TEST_F(ScreenshotLibraryTest, UpdatesMergeNewestFirstWithTiesInTheirEarlierOrder) {
    const auto old1 = fileAt(QStringLiteral("/a/old1.png"), 100);
    const auto old2 = fileAt(QStringLiteral("/a/old2.png"), 200);
    const auto undatedOld = fileAt(QStringLiteral("/a/undated-old.png"), std::nullopt);
    const auto sameAsOld1 = photoAt(QStringLiteral("p100"), 100);
    const auto newest = photoAt(QStringLiteral("p300"), 300);
    const auto undatedNew = fileAt(QStringLiteral("/a/undated-new.png"), std::nullopt);
    // A negative date lies before the epoch. If undated files were sorted as date zero they would
    // come ahead of this one, and the last case would fail.
    const auto early = fileAt(QStringLiteral("/a/early.png"), -5);
    struct Case {
        const char* name;
        std::vector<ScreenshotSource> listed;
        std::vector<ScreenshotSource> added;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"a newer one goes first", {old2, old1}, {newest}, {"photos://p300", "/a/old2.png", "/a/old1.png"}},
        {"an equal date stays after the listed one", {old2, old1}, {sameAsOld1}, {"/a/old2.png", "/a/old1.png", "photos://p100"}},
        {"undated ones go last in their order", {undatedOld, old1}, {undatedNew, early},
         {"/a/old1.png", "/a/early.png", "/a/undated-old.png", "/a/undated-new.png"}},
    };
    // setAssets keeps the order it is given, so the last case starts with an undated file in
    // front; the update then sorts the whole list and not just the part it adds.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScreenshotLibrary& model = makeLibrary();
        model.setAssets(setOf(test.listed));
        model.updateAssets(setOf(test.added));
        EXPECT_EQ(idsOf(model.assets()), test.expected);
        // The library's own fingerprint must equal one computed from scratch over the same list.
        // Later tests repeat this check after other kinds of change.
        EXPECT_EQ(model.currentAssetFingerprint(), ScreenshotLibrary::assetFingerprint(model.assets()));
    }
}

// Updates of one to a dozen files, a few sharing ids or dates with listed ones or with each other,
// some undated, into a list kept newest first, one set out of order, and one with photo library items.
TEST_F(ScreenshotLibraryTest, UpdatesOverASeededSequenceMergeAsTheWholeListMergedAndSorted) {
    // `setOutOfOrder` fills the first list through setAssets, which leaves the drawn order alone.
    // The merge therefore cannot count on finding the list sorted.
    struct Case {
        unsigned seed;
        bool setOutOfOrder;
        bool withPhotos;
    };
    for (const Case& test : {Case{7, false, false}, Case{19, true, false}, Case{43, false, true}}) {
        SCOPED_TRACE(test.seed);
        std::mt19937 random(test.seed);
        // The generator's output is fixed by the standard, and a plain remainder keeps the draws
        // the same on every platform, which the standard distributions do not promise. Adding or
        // moving a draw changes everything drawn after it.
        const auto draw = [&random](int count) { return int(random() % unsigned(count)); };
        // The small ranges make collisions likely: 60 dates, 120 file names of which 30 are listed
        // from the start, 40 photo ids, and one element in eight undated. The index goes into the
        // file size, so two files with the same name and date still differ, and the comparison
        // shows which of them was kept.
        const auto made = [&](int index) {
            const std::optional<qint64> date = draw(8) == 0 ? std::nullopt : std::optional<qint64>(draw(60));
            if (test.withPhotos && draw(4) == 0) return photoAt(QStringLiteral("p%1").arg(draw(40)), date);
            return fileAt(QStringLiteral("/a/%1.png").arg(draw(120)), date, 100 + index);
        };
        ScreenshotLibrary& model = makeLibrary();
        std::vector<ScreenshotSource> first;
        for (int i = 0; i < 30; ++i) first.push_back(fileAt(QStringLiteral("/a/%1.png").arg(i), draw(60)));
        if (test.setOutOfOrder) model.setAssets(setOf(first));
        else model.updateAssets(setOf(first));
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE(step);
            std::vector<ScreenshotSource> added;
            // Steps 4, 9, 14 and so on add 1 to 12 elements, the others 1 to 3, so both small and
            // larger batches are merged.
            const int count = 1 + draw(step % 5 == 4 ? 12 : 3);
            // A step adds at most 12 elements, so step * 100 + i never repeats within a run and
            // each file made gets its own size.
            for (int i = 0; i < count; ++i) added.push_back(made(step * 100 + i));
            const library::ScreenshotSourceSet offered = setOf(added);
            // Worked out before the update, as it needs the list as it was.
            const std::vector<ScreenshotSource> expected = mergedTheLongWay(model.assets(), offered);
            const std::size_t before = model.assets().size();
            model.updateAssets(offered);
            ASSERT_EQ(std::vector<ScreenshotSource>(model.assets().begin(), model.assets().end()), expected);
            // Elements inserted near the front shift the ones behind them. Looking up each element
            // shows that the set's index moved along with its order.
            for (std::size_t i = 0; i < model.assets().size(); ++i)
                ASSERT_EQ(model.assets().indexOf(model.assets()[i]), i);
            // An update that adds nothing does not touch the fingerprint, so it is compared only
            // after the list has grown.
            if (model.assets().size() != before) {
                EXPECT_EQ(model.currentAssetFingerprint(), ScreenshotLibrary::assetFingerprint(model.assets()));
            }
        }
    }
}

// There are two ways to bring nothing: an empty set, which is turned away before any merging, and
// a set whose ids are all listed, which goes through the union and adds 0.
TEST_F(ScreenshotLibraryTest, AnUpdateWithNothingNewChangesNothing) {
    ScreenshotLibrary& model = makeLibrary();
    const auto listed = fileAt(QStringLiteral("/a/one.png"), 100);
    model.updateAssets(setOf({listed}));
    const QString fingerprint = model.currentAssetFingerprint();
    // The spies are attached after the first update, so the signals of that real change are not
    // counted.
    QSignalSpy assetsSpy(&model, &ScreenshotLibrary::assetsChanged);
    QSignalSpy fingerprintSpy(&model, &ScreenshotLibrary::currentAssetFingerprintChanged);

    model.updateAssets(library::ScreenshotSourceSet());
    EXPECT_EQ(logged(QStringLiteral("updateAssets: No new assets provided")), 1);
    model.updateAssets(setOf({listed}));
    EXPECT_EQ(logged(updateDuplicates()), 1);
    // Counted once for the two updates that added nothing: the empty one never reached the union.
    EXPECT_EQ(logged(QStringLiteral("updateAssets: OrderedSet union added 0 new unique assets (was 1, now 1)")), 1);

    EXPECT_EQ(assetsSpy.count(), 0);
    EXPECT_EQ(fingerprintSpy.count(), 0);
    EXPECT_EQ(model.currentAssetFingerprint(), fingerprint);
    EXPECT_EQ(model.assets().size(), 1u);
}

// A batch merged off the main thread lands as updateAssets merges it; when the list changed while the
// pool merged, the batch is merged into the list as it is then, and nothing listed meanwhile is lost.
TEST_F(ScreenshotLibraryTest, AnUpdateMergedOffTheMainThreadKeepsWhatWasListedMeanwhile) {
    const auto old1 = fileAt(QStringLiteral("/a/old1.png"), 100);
    const auto newest = fileAt(QStringLiteral("/a/newest.png"), 300);
    const auto middle = photoAt(QStringLiteral("p200"), 200);
    {
        ScreenshotLibrary& model = makeLibrary();
        model.setAssets(setOf({old1}));
        QSignalSpy assetsSpy(&model, &ScreenshotLibrary::assetsChanged);
        // old1 is already listed, so only newest is added, and the change is signalled once for
        // the whole batch.
        blockingWait(model.updateAssetsOffMainThread(setOf({newest, old1})));
        EXPECT_EQ(idsOf(model.assets()), (QStringList{"/a/newest.png", "/a/old1.png"}));
        EXPECT_EQ(model.currentAssetFingerprint(), ScreenshotLibrary::assetFingerprint(model.assets()));
        EXPECT_EQ(assetsSpy.count(), 1);
        // Everything in this batch is listed by now. It ends like a plain update with nothing new,
        // and the signal count stays at 1.
        blockingWait(model.updateAssetsOffMainThread(setOf({newest})));
        EXPECT_EQ(logged(updateDuplicates()), 1);
        EXPECT_EQ(assetsSpy.count(), 1);
    }

    ScreenshotLibrary& model = makeLibrary();
    model.setAssets(setOf({old1}));
    // The pool's merge comes back only when the main thread's loop turns, in the wait: the list
    // changes before.
    auto merging = model.updateAssetsOffMainThread(setOf({newest}));
    // When the merge comes back the list is no longer the one it started from. Putting its result,
    // newest and old1, straight into place would lose p200; merging the batch again into p200 and
    // old1 gives all three in date order.
    model.updateAssets(setOf({middle}));
    blockingWait(std::move(merging));
    EXPECT_EQ(idsOf(model.assets()), (QStringList{"/a/newest.png", "photos://p200", "/a/old1.png"}));
    EXPECT_EQ(model.currentAssetFingerprint(), ScreenshotLibrary::assetFingerprint(model.assets()));
}

// The set treats sizes 10 and 20 as different elements, but the list goes by id. The second update
// therefore counts as a duplicate, and the entry keeps the size it was first listed with.
TEST_F(ScreenshotLibraryTest, AFileWhoseSizeChangedIsListedOnceAsItWasFirstListed) {
    ScreenshotLibrary& model = makeLibrary();
    model.updateAssets(setOf({fileAt(QStringLiteral("/a/one.png"), 100, 10)}));
    model.updateAssets(setOf({fileAt(QStringLiteral("/a/one.png"), 100, 20)}));
    EXPECT_EQ(idsOf(model.assets()), (QStringList{"/a/one.png"}));
    EXPECT_EQ(model.assets()[0].customAsset()->fileSize, 10);
    EXPECT_EQ(logged(QStringLiteral("updateAssets: No new unique assets to add (all were duplicates)")), 1);

    // Whoever sets the list, an id is listed once, first come first kept.
    model.setAssets(setOf({fileAt(QStringLiteral("/a/two.png"), 200, 1), fileAt(QStringLiteral("/a/one.png"), 100, 30),
                           fileAt(QStringLiteral("/a/two.png"), 200, 2)}));
    EXPECT_EQ(idsOf(model.assets()), (QStringList{"/a/two.png", "/a/one.png"}));
    // The two states of two.png have equal dates and differ only in size, so size 1 shows that the
    // first was kept.
    EXPECT_EQ(model.assets()[0].customAsset()->fileSize, 1);
}

TEST_F(ScreenshotLibraryTest, TheFingerprintDigestsIdsAndDatesWhateverTheOrder) {
    const auto file = fileAt(QStringLiteral("/a/one.png"), 1'700'000'000);
    // The date has a fraction of a second, and one below is a single millisecond later. A digest
    // of whole seconds could not tell the two apart.
    library::PhotosAsset halfSecond;
    halfSecond.localIdentifier = QStringLiteral("p");
    halfSecond.creationDate = QDateTime::fromMSecsSinceEpoch(1'700'000'000'500, QTimeZone::utc());
    const ScreenshotSource photo(halfSecond);
    const auto undated = fileAt(QStringLiteral("/a/undated.png"), std::nullopt);

    const QString fingerprint = ScreenshotLibrary::assetFingerprint(setOf({photo, file, undated}));
    EXPECT_EQ(fingerprint, ScreenshotLibrary::assetFingerprint(setOf({undated, file, photo})));
    EXPECT_EQ(ScreenshotLibrary::assetFingerprint(library::ScreenshotSourceSet()),
              ScreenshotLibrary::assetFingerprint(library::ScreenshotSourceSet()));

    // Any other id, date (to the millisecond) or membership digests otherwise.
    library::PhotosAsset laterByAMillisecond = halfSecond;
    laterByAMillisecond.creationDate = halfSecond.creationDate->addMSecs(1);
    // Each set but the last differs from the first one in a single respect. The one without the
    // undated file shows that an asset with no date still counts in the digest.
    const QList<library::ScreenshotSourceSet> others = {
        setOf({photo, fileAt(QStringLiteral("/a/one.png"), 1'700'000'001), undated}),
        setOf({ScreenshotSource(laterByAMillisecond), file, undated}),
        setOf({photo, fileAt(QStringLiteral("/a/two.png"), 1'700'000'000), undated}),
        setOf({photo, file}),
        library::ScreenshotSourceSet(),
    };
    for (const library::ScreenshotSourceSet& other : others) {
        EXPECT_NE(fingerprint, ScreenshotLibrary::assetFingerprint(other)) << idsOf(other).join(u',').toStdString();
    }
}

TEST_F(ScreenshotLibraryTest, AnAssetIsFoundByItsId) {
    ScreenshotLibrary& model = makeLibrary();
    model.updateAssets(setOf({photoAt(QStringLiteral("local-1"), 5), fileAt(QStringLiteral("/a/one.png"), 4)}));
    const std::optional<ScreenshotSource> photo = model.assetWithID(QStringLiteral("photos://local-1"));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->photosAsset()->localIdentifier, QStringLiteral("local-1"));
    ASSERT_TRUE(model.assetWithID(QStringLiteral("/a/one.png")));
    EXPECT_EQ(model.assetWithID(QStringLiteral("local-1")), std::nullopt);
    EXPECT_EQ(model.assetWithID(QStringLiteral("/a/two.png")), std::nullopt);
}

TEST_F(ScreenshotLibraryTest, ImportedFilesAreListedWithTheirDatesFromDisk) {
    ScreenshotLibrary& model = makeLibrary();
    const QString first = path(QStringLiteral("dropped/first.png"));
    const QString second = path(QStringLiteral("dropped/second.png"));
    QDir(root()).mkpath(QStringLiteral("dropped"));
    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(40, 30), first);
    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(60, 30), second);
    model.importScreenshots({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    // The import is not waited for: both files are in the list when the call returns.
    ASSERT_EQ(model.assets().size(), 2u);
    for (const ScreenshotSource& source : model.assets()) {
        ASSERT_TRUE(source.customAsset());
        // A missing size counts as zero here and fails as well, so the size has to have been read
        // from the file.
        EXPECT_TRUE(source.customAsset()->fileSize.value_or(0) > 0);
        EXPECT_TRUE(source.creationDate().has_value());
    }
    EXPECT_EQ(model.currentAssetFingerprint(), ScreenshotLibrary::assetFingerprint(model.assets()));
}

// The file part is rebuilt from the watched folders: a file gone from disk leaves the list, Photos
// screenshots stay, and the fingerprint is left as it was.
TEST_F(ScreenshotLibraryTest, ARefreshKeepingPhotosDropsFilesTheScanNoLongerFinds) {
    ScreenshotLibrary& model = makeLibrary();
    const QString folder = path(QStringLiteral("watched"));
    QDir(root()).mkpath(QStringLiteral("watched/sub"));
    const QStringList files{folder + QStringLiteral("/a.png"), folder + QStringLiteral("/sub/b.png"),
                            folder + QStringLiteral("/c.png")};
    for (const QString& file : files) glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(32, 32), file);
    // Both of the coordinator's maps are filled under this one key, the form in which the library
    // identifies a folder.
    const QUrl key = sources::folderKey(QUrl::fromLocalFile(folder));
    // The folder is registered by hand, with callbacks that do nothing. The list therefore changes
    // only through the calls made below, and not because a watcher noticed the writing or removal
    // of a file.
    model.folderImportCoordinator().watchers.emplace(
        key, std::make_unique<platform::RecursiveFolderWatcher>(
                 folder, platform::RecursiveFolderWatcher::Callbacks{[] {}, [](auto) {}, [] {}}));
    model.folderImportCoordinator().watcherGenerations.insert(key, QUuid::createUuid());

    const auto photo = photoAt(QStringLiteral("kept"), 10);
    model.updateAssets(setOf({photo}));
    blockingWait(model.refreshScreenshots(ScreenshotLibrary::RefreshScreenshotsMode::importedFolders, true));
    // Three files, one of them in a subfolder, and the photo that was listed before the refresh.
    ASSERT_EQ(model.assets().size(), 4u);
    EXPECT_EQ(model.photosLibraryCount(), 1);
    // Read after the first refresh, so the comparison further down covers the second refresh
    // alone, the one that drops a file.
    const QString fingerprint = model.currentAssetFingerprint();

    ASSERT_TRUE(QFile::remove(files[2]));
    QSignalSpy fingerprintSpy(&model, &ScreenshotLibrary::currentAssetFingerprintChanged);
    blockingWait(model.refreshScreenshots(ScreenshotLibrary::RefreshScreenshotsMode::importedFolders, true));
    const QStringList ids = idsOf(model.assets());
    EXPECT_EQ(ids.size(), 3);
    EXPECT_TRUE(ids.contains(QStringLiteral("photos://kept")));
    // Listed ids are canonical paths. For the removed file the absolute path is used instead: Qt
    // returns an empty canonical path for a file that does not exist, and a search for an empty
    // string would prove nothing.
    EXPECT_TRUE(ids.contains(QFileInfo(files[0]).canonicalFilePath()));
    EXPECT_FALSE(ids.contains(QFileInfo(files[2]).absoluteFilePath()));
    EXPECT_EQ(model.photosLibraryCount(), 1);
    EXPECT_EQ(model.currentAssetFingerprint(), fingerprint);
    EXPECT_EQ(fingerprintSpy.count(), 0);
    EXPECT_EQ(logged(QStringLiteral("refreshScreenshots: Preserved 1 Photos library assets, added 2 file system "
                                    "screenshots, total: 3")),
              1);
    EXPECT_EQ(logged(QStringLiteral("  - Total imported folder screenshots: 2")), 1);
}

// The watched folders of a refresh are listed on a worker; what comes back for a folder no longer
// watched is left out, and a refresh overtaken by a newer one applies nothing.
TEST_F(ScreenshotLibraryTest, ARefreshListsOffTheMainThreadAndDropsWhatWentStaleMeanwhile) {
    ScreenshotLibrary& model = makeLibrary();
    // Registers a folder holding one picture as watched, and returns its key so that the test can
    // stop watching it later.
    const auto watch = [&](const QString& name) {
        const QString folder = path(name);
        QDir(root()).mkpath(name);
        glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(32, 32), folder + QStringLiteral("/shot.png"));
        const QUrl key = sources::folderKey(QUrl::fromLocalFile(folder));
        model.folderImportCoordinator().watchers.emplace(
            key, std::make_unique<platform::RecursiveFolderWatcher>(
                     folder, platform::RecursiveFolderWatcher::Callbacks{[] {}, [](auto) {}, [] {}}));
        model.folderImportCoordinator().watcherGenerations.insert(key, QUuid::createUuid());
        return key;
    };
    const QUrl kept = watch(QStringLiteral("kept"));
    const QUrl removed = watch(QStringLiteral("removed"));
    // Each listing notes its thread, says it began and waits for the test to let it go on.
    QMutex mutex;
    // Written from worker threads, possibly by two listings at once, hence the mutex.
    std::vector<QThread*> threads;
    QSemaphore began;
    QSemaphore proceed;
    // The observer runs inside each listing and holds it there. `began` tells the test that a
    // listing has started, and `proceed` needs one permit for each listing that is to go on.
    DesktopScreenshotScanner::setListingObserver([&](const QUrl&) {
        {
            const QMutexLocker lock(&mutex);
            threads.push_back(QThread::currentThread());
        }
        began.release();
        proceed.acquire();
    });
    // The observer belongs to the scanner class and would outlive this test, while it refers to
    // local variables. The guard is declared after them and so runs before they are destroyed,
    // also when an assertion leaves the test early.
    const auto listingEnds = qScopeGuard([] { DesktopScreenshotScanner::setListingObserver({}); });

    auto refreshing = model.refreshScreenshots(ScreenshotLibrary::RefreshScreenshotsMode::importedFolders, true);
    // From here at least one listing is held up in the observer, so the two changes that follow
    // fall within the refresh. The time limit turns a refresh that never starts listing into a
    // failure instead of a hang.
    ASSERT_TRUE(began.tryAcquire(1, 10'000));
    model.stopWatchingFolder(removed); // while the listing runs
    // A file that joins the list meanwhile (a drop, a copy) is not the listing's to drop.
    model.updateAssets(setOf({fileAt(QStringLiteral("/shots/dropped.png"), 100, 10)}));
    // One permit for each of the two folders: the removed one was watched when the refresh started
    // and is still listed.
    proceed.release(2);
    blockingWait(std::move(refreshing));
    // The removed folder's picture is absent although it was listed. dropped.png stays although no
    // listing found it, because it joined after the refresh had begun. The picture just written is
    // newer than date 100, so it comes first.
    EXPECT_EQ(idsOf(model.assets()), (QStringList{kept.toLocalFile() + QStringLiteral("shot.png"), QStringLiteral("/shots/dropped.png")}));
    {
        const QMutexLocker lock(&mutex);
        // Two entries show that both folders were listed, so the result for the removed one was
        // dropped afterwards and not merely never produced.
        ASSERT_EQ(threads.size(), 2u);
        for (QThread* thread : threads) EXPECT_NE(thread, QThread::currentThread());
    }

    // Two listings announced themselves and one permit was taken, so another may be left. Without
    // clearing it, the next wait could succeed before the older refresh has begun its listing.
    began.acquire(began.available());
    auto older = model.refreshScreenshots(ScreenshotLibrary::RefreshScreenshotsMode::importedFolders, true);
    ASSERT_TRUE(began.tryAcquire(1, 10'000));
    // Started while the older refresh is still held in its listing. Only one folder is watched
    // now, so the two permits below serve one listing of each refresh.
    auto newer = model.refreshScreenshots(ScreenshotLibrary::RefreshScreenshotsMode::importedFolders, true);
    proceed.release(2);
    blockingWait(std::move(older));
    blockingWait(std::move(newer));
    // The older refresh still runs to its end and can be waited for, but it finds itself overtaken
    // and leaves the list alone.
    EXPECT_EQ(logged(QStringLiteral("refreshScreenshots: A newer refresh started meanwhile, this one is dropped")), 1);
    // The first refresh kept the dropped file; the newer one, listed after it joined, let it go.
    EXPECT_EQ(logged(QStringLiteral("refreshScreenshots: Preserved 0 Photos library assets, added 1 file system "
                                    "screenshots, total: 2")),
              1);
    // The total falls from 2 to 1. For the newer refresh dropped.png was already listed at the
    // start and is in no watched folder, so it is treated like a file gone from disk.
    EXPECT_EQ(logged(QStringLiteral("refreshScreenshots: Preserved 0 Photos library assets, added 1 file system "
                                    "screenshots, total: 1")),
              1);
}

// The capture of the frontmost window starts once the first refresh has run its course, on a later
// turn of the main thread.
TEST_F(ScreenshotLibraryTest, ARefreshMarksTheFirstProcessingOfTheWindowCaptureComplete) {
    // Declared before the library, which receives its address, so that it is destroyed after it.
    sources::ActiveWindowCaptureService capture(
        sources::ActiveWindowCaptureService::Dependencies{std::make_shared<sources::AppleScriptGlobalGuard>(), nullptr,
                                                          nullptr, clock, 1});
    ScreenshotLibrary::Dependencies dependencies;
    dependencies.settings = settings;
    dependencies.clock = clock;
    dependencies.windowContext = &capture;
    ScreenshotLibrary model(nullptr, std::move(dependencies));

    // The result is deliberately not waited for. Straight after the call the capture must still be
    // unmarked, and waitUntil then lets the main thread run until the refresh has finished and
    // marked it.
    model.refreshScreenshots(ScreenshotLibrary::RefreshScreenshotsMode::importedFolders, true);
    EXPECT_FALSE(capture.hasCompletedInitialProcessing());
    EXPECT_TRUE(glimmerdeck::test::waitUntil([&] { return capture.hasCompletedInitialProcessing(); }));
}
