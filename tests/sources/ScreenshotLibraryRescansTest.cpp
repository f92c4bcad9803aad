/*
 * Drives a ScreenshotLibrary over real PNG files in a temporary folder and checks how its list
 * follows folder rescans and file renames. Rescans finish asynchronously, so the tests await the
 * request and then wait for a log line that tells the outcome, or for the coordinator's
 * processingFolders to empty; the exact log texts are thus part of what is checked. Notifications
 * are collected from the moment observe() is called, so its place in a test decides which rescans
 * count. Gates hold a clean-up or a batch half-way where a test needs two operations to overlap.
 */
#include "PhotosLibraryRig.h"
#include "ScreenshotLibraryRig.h"

#include "core/AsyncKit.h"
#include "library/AppNotifications.h"
#include "library/LibraryMaintenanceService.h"
#include "library/SQLiteCacheService.h"
#include "logging/LogPrivacyRedactor.h"
#include "sources/FolderKey.h"
#include "support/TestGate.h"
#include "support/TestImages.h"
#include "support/processing/StateMachineRig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::sources;
using namespace glimmerdeck::sources::rigs;
using glimmerdeck::test::waitUntil;
using library::ScreenshotSource;

namespace {

// Keeps one watched folder under the temporary root. Rescanned files are identified by their path,
// so the folder is held in canonical form and the paths built from it can be compared directly
// with the ids in the list.
class FolderRescanTest : public ScreenshotLibraryTest {
protected:
    void SetUp() override {
        ScreenshotLibraryTest::SetUp();
        QDir(root()).mkpath(QStringLiteral("watched"));
        // The folder has to exist by now: canonicalFilePath() returns an empty string for a path
        // that is not there.
        folder = QFileInfo(path(QStringLiteral("watched"))).canonicalFilePath();
        folderURL = QUrl::fromLocalFile(folder);
    }

    // A file of the watched folder, written as a real PNG of the given width; its canonical path.
    QString writeShot(const QString& name, int width = 32) {
        // The name may include a subfolder, as "nested/c.png" does; the caller makes that
        // subfolder first. Writing an existing name again with another width gives the same path
        // new content.
        const QString file = folder + u'/' + name;
        glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(width, 24), file);
        return file;
    }
    // The folder's watcher as the folder watching records it: only its generation.
    void watch(ScreenshotLibrary& model) {
        // A rescan needs this entry to touch the list:
        // ARescanOfAFolderNoLongerWatchedLeavesTheListAlone clears the entries and nothing gets
        // listed.
        model.folderImportCoordinator().watcherGenerations.insert(sources::folderKey(folderURL), QUuid::createUuid());
    }
    // The counts describe the list after the merge, not the changes made: 2, 3, 5 means two
    // elements from elsewhere and three of the folder. The text must match in full, since logged()
    // compares whole messages.
    QString updatedLine(int nonFolder, int inFolder, int total) const {
        return QStringLiteral("fetchScreenshotsFromFolder: Updated assets (non-folder: %1, folder: %2, total: %3)")
            .arg(nonFolder)
            .arg(inFolder)
            .arg(total);
    }
    // Built with the folder's token instead of its path, because that is how the logged line names
    // the folder; this lets logged() match it whole.
    QString noChangeLine() const {
        return QStringLiteral("fetchScreenshotsFromFolder: No changes detected for ") + LogPrivacyRedactor::folderToken(folderURL);
    }
    // Lines naming the folder's path reach the log redacted: they are counted by their beginning.
    qsizetype loggedStartingWith(const QString& start) const {
        qsizetype count = 0;
        for (const QString& message : logMessages()) count += message.startsWith(start) ? 1 : 0;
        return count;
    }
    // Rescans the folder and waits for the rescan to apply (or find nothing new).
    bool rescan(ScreenshotLibrary& model, const QString& endLine) {
        // Counted before the request, so that an equal line of an earlier rescan cannot end the
        // wait. When a test waits for the same line twice, the second wait needs the count to go
        // from 1 to 2.
        const qsizetype before = logged(endLine);
        auto requesting = model.fetchScreenshotsFromFolder(folderURL);
        glimmerdeck::blockingWait(std::move(requesting));
        // The second wait matters to a test that rescans again: a request made while the folder is
        // still being processed is dropped. The result is false when either wait runs out, so
        // callers assert it.
        return waitUntil([&] { return logged(endLine) > before; }) &&
               waitUntil([&] { return model.folderImportCoordinator().processingFolders.isEmpty(); });
    }
    static QUrl url(const QString& file) { return QUrl::fromLocalFile(file); }

    // Has no trailing slash; code that builds a file path from it adds the slash itself.
    QString folder;
    QUrl folderURL;
};

} // namespace

// Both rescans end with the same counts for different reasons. The first adds a, b and nested/c to
// the two foreign elements, 2 + 3 = 5; the second loses c, gains d and replaces b, which is 2 + 3
// = 5 again.
TEST_F(FolderRescanTest, ARescanMergesNewChangedAndRemovedFilesOfTheFolderOnly) {
    ScreenshotLibrary& model = makeLibrary();
    watch(model);
    const QString a = writeShot(QStringLiteral("a.png"));
    const QString b = writeShot(QStringLiteral("b.png"));
    QDir(folder).mkpath(QStringLiteral("nested"));
    const QString c = writeShot(QStringLiteral("nested/c.png"));
    // Neither of these belongs to the folder, and the file path is made up. A rescan that took
    // everything it did not find in the folder for deleted would drop both.
    const auto outside = fileAt(QStringLiteral("/elsewhere/x.png"), 5);
    const auto photo = photoAt(QStringLiteral("p"), 6);
    model.updateAssets(setOf({outside, photo}));
    // Observed before the first rescan, to show that merely adding files announces no removal.
    std::vector<Notification>& removed = observe(library::AppNotification::folderAssetsRemoved);

    ASSERT_TRUE(rescan(model, updatedLine(2, 3, 5)));
    EXPECT_EQ(model.assets().size(), 5u);
    EXPECT_TRUE(removed.empty());

    ASSERT_TRUE(QFile::remove(c));
    // Read before the rewrite, which goes from 32 to 400 pixels in width and so changes the file's
    // size. The size later tells whether the list holds the new version or still the old one.
    const qint64 oldSize = QFileInfo(b).size();
    writeShot(QStringLiteral("b.png"), 400); // rewritten in place: a new version of the same file
    const QString d = writeShot(QStringLiteral("d.png"));
    ASSERT_TRUE(rescan(model, updatedLine(2, 3, 5)));

    const QStringList ids = idsOf(model.assets());
    // Counted instead of just looked up: a changed file must replace its element, not join it as a
    // duplicate.
    EXPECT_EQ(ids.count(b), 1);
    EXPECT_TRUE(ids.contains(a));
    EXPECT_TRUE(ids.contains(d));
    EXPECT_FALSE(ids.contains(c));
    EXPECT_TRUE(ids.contains(QStringLiteral("/elsewhere/x.png")));
    EXPECT_TRUE(ids.contains(QStringLiteral("photos://p")));
    EXPECT_NE(model.assetWithID(b)->customAsset()->fileSize, oldSize);
    // The stored fingerprint has to match one computed afresh from the merged list; a stale one
    // would describe a list that is gone.
    EXPECT_EQ(model.currentAssetFingerprint(), ScreenshotLibrary::assetFingerprint(model.assets()));

    ASSERT_EQ(removed.size(), 1u);
    // Only c is announced. The rewritten b is a change and not a removal, so its id must stay out
    // of the set.
    EXPECT_EQ(removed[0].userInfo.value(library::AppNotificationKey::removedIds).value<QSet<QString>>(), QSet<QString>{c});
    EXPECT_EQ(logged(QStringLiteral("fetchScreenshotsFromFolder: 1 file(s) deleted from ") +
                     LogPrivacyRedactor::folderToken(folderURL) + QStringLiteral(", scheduling cache cleanup")),
              1);
}

// The first rescan fills the list with a and b; the second finds the same two files unchanged and
// ends at the no-change line instead of an update line.
TEST_F(FolderRescanTest, ARescanFindingTheListedFilesPublishesNothing) {
    ScreenshotLibrary& model = makeLibrary();
    watch(model);
    writeShot(QStringLiteral("a.png"));
    writeShot(QStringLiteral("b.png"));
    ASSERT_TRUE(rescan(model, updatedLine(0, 2, 2)));
    // Attached only after the first rescan, whose publishing of the list would otherwise be
    // counted.
    QSignalSpy assetsSpy(&model, &ScreenshotLibrary::assetsChanged);
    std::vector<Notification>& removed = observe(library::AppNotification::folderAssetsRemoved);

    ASSERT_TRUE(rescan(model, noChangeLine()));
    EXPECT_EQ(assetsSpy.count(), 0);
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(model.assets().size(), 2u);
}

TEST_F(FolderRescanTest, ASecondRequestWhileARescanRunsIsDropped) {
    ScreenshotLibrary& model = makeLibrary();
    watch(model);
    writeShot(QStringLiteral("a.png"));
    auto first = model.fetchScreenshotsFromFolder(folderURL);
    // Requested before the first is awaited, so it meets the folder still in processing. Both
    // calls log their arrival, but just one goes on to list the folder: two "called for" lines
    // against one "Found 1" line.
    auto second = model.fetchScreenshotsFromFolder(folderURL);
    glimmerdeck::blockingWait(std::move(first));
    glimmerdeck::blockingWait(std::move(second));
    ASSERT_TRUE(waitUntil([&] { return logged(updatedLine(0, 1, 1)) == 1; }));
    // Lets leftover background work finish before the counting, so that a second rescan, had one
    // been started, would show in the log.
    glimmerdeck::test::drainBackgroundWork();
    EXPECT_EQ(loggedStartingWith(QStringLiteral("=== fetchScreenshotsFromFolder called for: ")), 2);
    EXPECT_EQ(loggedStartingWith(QStringLiteral("Found 1 screenshots in folder: ")), 1);
    EXPECT_TRUE(model.folderImportCoordinator().processingFolders.isEmpty());
}

// The watched folder moved away and back while the clean-up of its files runs (slow on a busy machine):
// the folder's listing is applied once the clean-up has passed its files, so that the clean-up cannot
// take the results of their new processing with it.
TEST_F(FolderRescanTest, FilesBackWhileTheCleanUpOfTheirRemovalRunsAreListedOnceItHasPassedThem) {
    library::SQLiteCacheService cache(path(QStringLiteral("cache.sqlite")));
    glimmerdeck::blockingWait(cache.ensureInitialized());
    // One recorder fills all three service places, in the maintenance service and in its query
    // service alike. A single gate can therefore hold the clean-up, and a single list shows what
    // was purged.
    const auto purges = std::make_shared<PurgeRecorder>();
    const auto maintenance = std::make_shared<library::LibraryMaintenanceService>(
        cache, library::LibraryMaintenanceService::Services{purges, purges, purges, std::make_shared<library::QueryService>(cache, library::QueryService::Services{purges, purges, purges})});
    // The maintenance service goes in through the dependencies because the library takes them at
    // construction. It must be the same instance that runs the clean-up below, as the rescan asks
    // it which removals are still pending.
    ScreenshotLibrary& model = makeLibrary(nullptr, [&](ScreenshotLibrary::Dependencies& dependencies) {
        dependencies.maintenance = maintenance;
    });
    watch(model);
    const QString a = writeShot(QStringLiteral("a.png"));
    const QString b = writeShot(QStringLiteral("b.png"));
    ASSERT_TRUE(rescan(model, updatedLine(0, 2, 2)));
    std::vector<Notification>& removed = observe(library::AppNotification::folderAssetsRemoved);

    const QString away = folder + QStringLiteral(" (moved)");
    // Moving the whole folder away makes its listing empty, so the rescan ends with the counts 0,
    // 0, 0 and announces a and b together in one notification.
    ASSERT_TRUE(QDir().rename(folder, away));
    ASSERT_TRUE(rescan(model, updatedLine(0, 0, 0)));
    ASSERT_EQ(removed.size(), 1u);
    // The clean-up as the app runs it on the announcement, held at its first vector deletion.
    purges->hold = std::make_shared<glimmerdeck::test::TestGate>();
    // Started but not awaited: with the gate closed it cannot end, and awaiting it here would
    // block the test.
    auto cleaning = maintenance->cleanupRemovedAssetIDs(removed[0].userInfo.value(library::AppNotificationKey::removedIds).value<QSet<QString>>());
    // One waiter at the gate proves that the clean-up is under way and has not passed the files.
    // Bringing the folder back earlier could let the rescan run before there is anything to wait
    // for.
    ASSERT_TRUE(waitUntil([&] { return purges->hold->waiterCount() == 1; }));

    ASSERT_TRUE(QDir().rename(away, folder));
    const QString c = writeShot(QStringLiteral("c.png")); // new while away: listed with the others
    // The line counts 2 although three files are in the folder: a and b have a clean-up pending,
    // while c was never removed. Still, c is held back with them, since the listing is applied as
    // a whole.
    const QString waiting = QStringLiteral("fetchScreenshotsFromFolder: 2 file(s) back before their clean-up ended, waiting for it");
    auto requesting = model.fetchScreenshotsFromFolder(folderURL);
    glimmerdeck::blockingWait(std::move(requesting));
    // The second condition ends the wait early when the files get listed too soon, so that the
    // check on the empty list below reports the failure with its own message.
    ASSERT_TRUE(waitUntil([&] { return logged(waiting) == 1 || !model.assets().isEmpty(); }));
    glimmerdeck::test::drainBackgroundWork();
    EXPECT_TRUE(model.assets().isEmpty()) << "listed, and so processed, before the clean-up passed them";

    purges->hold->open();
    glimmerdeck::blockingWait(std::move(cleaning));
    // The waiting rescan keeps the folder in processing until its listing is applied, so the list
    // is read only after this set has emptied.
    ASSERT_TRUE(waitUntil([&] { return model.folderImportCoordinator().processingFolders.isEmpty(); }));
    // Compared as sets, so the order of the purges and repeated ids do not matter. The new file c
    // must not be among them.
    EXPECT_EQ(QSet<QString>(purges->purged.begin(), purges->purged.end()), (QSet<QString>{a, b}));
    const QStringList ids = idsOf(model.assets());
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()), (QSet<QString>{a, b, c}));
    EXPECT_EQ(logged(waiting), 1);
    // Both ids are released once the clean-up ends; if they stayed pending, a later rescan would
    // find files to wait for again.
    EXPECT_TRUE(maintenance->removalsPending({a, b}).isEmpty());
}

TEST_F(FolderRescanTest, ARescanOfAFolderNoLongerWatchedLeavesTheListAlone) {
    ScreenshotLibrary& model = makeLibrary();
    watch(model);
    writeShot(QStringLiteral("a.png"));
    auto requesting = model.fetchScreenshotsFromFolder(folderURL);
    // The watcher stops before the rescan task starts.
    model.folderImportCoordinator().watcherGenerations.clear();
    glimmerdeck::blockingWait(std::move(requesting));
    glimmerdeck::test::drainBackgroundWork();
    EXPECT_TRUE(model.assets().isEmpty());
    // With no "Found" line the rescan ended before it reported a listing, which says more than an
    // unchanged list alone.
    EXPECT_EQ(loggedStartingWith(QStringLiteral("Found ")), 0);
}

// The renamed file takes the old one's place, whatever its date; its stored results move with it.
TEST_F(FolderRescanTest, ARenamedFileIsSwappedInPlaceAndAnnounced) {
    QDir(root()).mkpath(QStringLiteral("machine"));
    processing::test::StateMachineRig rig(path(QStringLiteral("machine")));
    rig.stores->identitiesMove = true;
    ScreenshotLibrary& model = makeLibrary(&rig.machine);
    watch(model);
    const QString original = writeShot(QStringLiteral("Screenshot 1.png"));
    const ScreenshotSource listed(library::CustomAsset{url(original)});
    // This date lies in the year 2096, far later than that of the real file. Listed second from
    // the start, it must still be second after the rename, which shows that the place is kept and
    // no sorting by date takes over.
    const auto newer = fileAt(QStringLiteral("/elsewhere/newer.png"), 4'000'000'000);
    model.setAssets(setOf({listed, newer}));
    const QString renamed = folder + QStringLiteral("/Invoice total.png");
    // The file is renamed on disk first; the handler is then told both names, as after a rename
    // that has already happened.
    ASSERT_TRUE(QFile::rename(original, renamed));
    std::vector<Notification>& announced = observe(library::AppNotification::screenshotFileRenamed);

    auto handling = model.handleScreenshotRenamed(url(original), url(renamed));
    glimmerdeck::blockingWait(std::move(handling));

    EXPECT_EQ(idsOf(model.assets()), (QStringList{renamed, QStringLiteral("/elsewhere/newer.png")}));
    // Exactly one move of stored results, noted as "old path > new path".
    EXPECT_EQ(rig.stores->identityMoves, QStringList{original + QStringLiteral(" > ") + renamed});
    EXPECT_EQ(model.currentAssetFingerprint(), ScreenshotLibrary::assetFingerprint(model.assets()));
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].sender, &model);
    EXPECT_EQ(announced[0].userInfo.value(library::AppNotificationKey::original).toUrl(), url(original));
    EXPECT_EQ(announced[0].userInfo.value(library::AppNotificationKey::renamed).toUrl(), url(renamed));
    // One handled rename raises the revision by 2, and the failed rename in the last test does so
    // too. A rename of a file that is not listed leaves it at 0.
    EXPECT_EQ(model.renameRevision(), 2);
    EXPECT_EQ(model.pendingRenames(), 0);
}

// A rescan picked the new file up first: the old one leaves, and the list keeps a true fingerprint.
TEST_F(FolderRescanTest, ARenameWhoseNewFileIsListedDropsTheOldOne) {
    ScreenshotLibrary& model = makeLibrary();
    const QString original = writeShot(QStringLiteral("old.png"));
    const QString renamed = writeShot(QStringLiteral("new.png"));
    const ScreenshotSource oldElement(library::CustomAsset{url(original)});
    const ScreenshotSource newElement(library::CustomAsset{url(renamed)});
    // Both names are listed on purpose. Swapping the old element in place would now put the new
    // file in the list twice, so the old one has to be dropped instead.
    model.updateAssets(setOf({oldElement, newElement}));
    ASSERT_TRUE(QFile::remove(original));
    std::vector<Notification>& announced = observe(library::AppNotification::screenshotFileRenamed);

    auto handling = model.handleScreenshotRenamed(url(original), url(renamed));
    glimmerdeck::blockingWait(std::move(handling));

    EXPECT_EQ(idsOf(model.assets()), QStringList{renamed});
    EXPECT_EQ(model.currentAssetFingerprint(), ScreenshotLibrary::assetFingerprint(model.assets()));
    // The rename is announced even though the new file was already in the list.
    EXPECT_EQ(announced.size(), 1u);
    EXPECT_EQ(model.renameRevision(), 2);
}

TEST_F(FolderRescanTest, ARenameOutsideTheLibraryChangesNothing) {
    ScreenshotLibrary& model = makeLibrary();
    model.updateAssets(setOf({fileAt(QStringLiteral("/elsewhere/listed.png"), 5)}));
    // This file is never written nor listed, while its new name does exist on disk. What decides
    // is that the old name is not in the list, not whether the new file can be found.
    const QString original = path(QStringLiteral("other.png"));
    const QString renamed = path(QStringLiteral("other renamed.png"));
    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(8, 8), renamed);
    std::vector<Notification>& announced = observe(library::AppNotification::screenshotFileRenamed);
    QSignalSpy assetsSpy(&model, &ScreenshotLibrary::assetsChanged);

    auto handling = model.handleScreenshotRenamed(url(original), url(renamed));
    glimmerdeck::blockingWait(std::move(handling));

    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(assetsSpy.count(), 0);
    EXPECT_EQ(model.renameRevision(), 0);
    EXPECT_EQ(idsOf(model.assets()), QStringList{"/elsewhere/listed.png"});
}

// A rescan that meets a rename in progress waits for the rename's end, whether the rename went
// through or its results could not move (the list then untouched, the error passed on).
TEST_F(FolderRescanTest, ARescanMetByARenameRunsWhenTheRenameEnds) {
    // Both passes go through the same overlap of batch, rename and rescan, and differ only in
    // whether the stores let the results move. File names and the machine's folder carry the flag,
    // which keeps the passes apart.
    for (const bool moves : {true, false}) {
        SCOPED_TRACE(moves ? "rename goes through" : "rename fails");
        const QString machineRoot = path(QStringLiteral("machine-%1").arg(moves));
        QDir().mkpath(machineRoot);
        processing::test::StateMachineRig rig(machineRoot);
        rig.stores->identitiesMove = moves;
        ScreenshotLibrary& model = makeLibrary(&rig.machine);
        watch(model);
        const QString original = writeShot(QStringLiteral("shot-%1.png").arg(moves));
        const ScreenshotSource listed(library::CustomAsset{url(original)});
        model.updateAssets(setOf({listed}));
        // Each pass registers vectors of its own, so announcements of the first pass are not
        // counted in the second.
        std::vector<Notification>& announced = observe(library::AppNotification::screenshotFileRenamed);
        std::vector<Notification>& removed = observe(library::AppNotification::folderAssetsRemoved);

        // The old screenshot is in a running batch, so the rename waits for the batch to end.
        rig.launch();
        auto gate = std::make_shared<glimmerdeck::test::TestGate>();
        // Set before detection starts the batch, so that the batch stops at the gate instead of
        // finishing.
        rig.processing->processGate = gate;
        rig.detect({listed});
        // The batch must really be running before the rename is requested; otherwise the rename
        // would have nothing to wait for and could end before the rescan meets it.
        ASSERT_TRUE(waitUntil([&] { return rig.processing->running == 1; }));
        const QString renamed = folder + QStringLiteral("/renamed-%1.png").arg(moves);
        ASSERT_TRUE(QFile::rename(original, renamed));
        auto handling = model.handleScreenshotRenamed(url(original), url(renamed));
        // Already counted when the call returns, before anything awaits the handling. The rescan
        // requested next is therefore sure to meet a rename in progress.
        EXPECT_EQ(model.pendingRenames(), 1);

        const QString extra = writeShot(QStringLiteral("extra-%1.png").arg(moves));
        auto requesting = model.fetchScreenshotsFromFolder(folderURL);
        // Waits for the folder to be noted as deferred instead of awaiting the request. A deferred
        // rescan does not occupy processingFolders and has not listed the extra file, as the next
        // two checks show.
        ASSERT_TRUE(waitUntil([&] { return model.deferredRenameScans().contains(folderURL); }));
        EXPECT_TRUE(model.folderImportCoordinator().processingFolders.isEmpty());
        EXPECT_EQ(model.assetWithID(extra), std::nullopt);

        // Lets the batch end, then the rename, and then the deferred rescan, in that order.
        gate->open();
        if (moves) EXPECT_NO_THROW(glimmerdeck::blockingWait(std::move(handling)));
        else EXPECT_ANY_THROW(glimmerdeck::blockingWait(std::move(handling)));
        EXPECT_EQ(model.pendingRenames(), 0);
        // The revision rises by 2 on both outcomes, but only a rename that went through is
        // announced.
        EXPECT_EQ(model.renameRevision(), 2);
        EXPECT_TRUE(model.deferredRenameScans().isEmpty());
        EXPECT_EQ(announced.size(), moves ? 1u : 0u);

        // The deferred rescan takes in the new file and, after a failed rename, drops the old name.
        ASSERT_TRUE(waitUntil([&] { return model.assetWithID(extra).has_value(); }));
        const QStringList ids = idsOf(model.assets());
        // Both passes reach the same list by different ways. After a success the rename itself put
        // the new name in; after a failure the rescan finds the new name on disk as a new file and
        // misses the old one.
        EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()), (QSet<QString>{renamed, extra}));
        // After a success the old name has already left through the swap, so the rescan sees no
        // removal. After a failure it is the rescan that drops it and announces it.
        if (moves) {
            EXPECT_TRUE(removed.empty());
        } else {
            ASSERT_EQ(removed.size(), 1u);
            EXPECT_EQ(removed[0].userInfo.value(library::AppNotificationKey::removedIds).value<QSet<QString>>(),
                      QSet<QString>{original});
        }
        ASSERT_TRUE(rig.settled());
        // The library goes while the rig, whose machine it uses, is still alive; the next pass
        // makes a new one of each.
        screenshotLibrary.reset();
        glimmerdeck::test::drainBackgroundWork();
        // Removes the folder itself along with its files, so it is made again at the same path for
        // the next pass. Files left behind would be listed there and spoil the comparison of ids.
        QDir(folder).removeRecursively();
        QDir(root()).mkpath(QStringLiteral("watched"));
    }
}
