// The main window's delete commands: files removed from disk and forgotten everywhere, Photos items
// deleted through the photo library, and the processing counters they lower.
#include "support/NobodyTestChild.h"
#include "ui/models/SceneRemovalRig.h"

#include "library/AppNotifications.h"
#include "ui/models/SelectionViewModel.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <unistd.h>

using namespace glimmerdeck;
using ui::MainWindowSceneModel;
using glimmerdeck::test::waitUntil;

namespace {

using Outcome = MainWindowSceneModel::PhotosDeletionOutcome;

// The file the child run as another user cannot remove, given by the test that starts it.
const char* const lockedShotVariable = "GLIMMERDECK_TEST_LOCKED_SHOT";

class SceneDeletionTest : public ui::test::SceneRemovalRig {
protected:
    // Loads the stats again on each call. The count is lowered some time after a deletion, so a
    // test that expects a decrease waits for the matching log line before it calls this.
    qint64 storedCount() { return blockingWait(stats->loadStats()).folderScreenshotsCount; }
};

} // namespace

TEST_F(SceneDeletionTest, TheSelectionSplitsIntoFilesAndPhotosItemsOfTheLibrary) {
    const auto a = shot(QStringLiteral("a"));
    const auto b = shot(QStringLiteral("b"));
    const auto p = photoItem(QStringLiteral("p"));
    setLibrary({a, p, b});
    auto& scene = removalModel();

    // Only a and p are selected; b is in the library too and must not turn up in either list.
    scene.selectionViewModel().selectAll(ui::test::libraryOf(QList{a, p}));
    const auto selection = scene.selectedAssetsForDeletion();
    ASSERT_TRUE(selection);
    EXPECT_EQ(idsOf(selection->files), QStringList{a.id()});
    EXPECT_EQ(idsOf(selection->photos), QStringList{p.id()});

    // Ids the library no longer lists resolve to nothing.
    setLibrary({b});
    // The selection still holds the ids of a and p, but with neither of them resolved the result
    // is none, not a pair of empty lists.
    EXPECT_FALSE(scene.selectedAssetsForDeletion());
}

TEST_F(SceneDeletionTest, DeletedFilesLeaveEverythingAndLowerTheCountByThoseProcessed) {
    // One row deletes three files, of which only the first few had been processed.
    struct Case {
        QString name;
        int processed; // the first ones of the three
        qint64 expectedCount;
    };
    // Each row starts from a stored count of 10. With 2 of the 3 files processed it drops to 10 -
    // 2 = 8; with none processed it stays at 10, although 3 files are deleted.
    const std::vector<Case> cases = {{QStringLiteral("two"), 2, 8}, {QStringLiteral("none"), 0, 10}};
    const auto kept = pngShot(QStringLiteral("kept"));
    setLibrary({kept});
    auto& scene = removalModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QList<library::ScreenshotSource> deleted;
        for (int i = 0; i < 3; ++i) deleted.append(pngShot(c.name + QString::number(i)));
        // The kept file sits between the deleted ones, so they do not form one continuous run in
        // the list.
        setLibrary({deleted[0], deleted[1], kept, deleted[2]});
        for (int i = 0; i < c.processed; ++i) world->rig.ledger->processedAssetIDs.insert(deleted[i].id());
        blockingWait(stats->saveStats({10}));
        // The log keeps growing over the rows; counting from this mark leaves out what the first
        // row wrote.
        const qsizetype from = logMark();

        const auto failures = blockingWait(scene.deleteFolderAssets(deleted));
        EXPECT_TRUE(failures.isEmpty());
        for (const auto& screenshot : deleted) EXPECT_FALSE(QFileInfo::exists(screenshot.customAsset()->url.toLocalFile()));
        EXPECT_TRUE(QFileInfo::exists(kept.customAsset()->url.toLocalFile()));
        // Checked without waiting: the library list, the event and the ledger are already up to
        // date when the deletion returns, whereas the purges and the stats further down are waited
        // for.
        EXPECT_EQ(libraryIDs(), QStringList{kept.id()});
        EXPECT_EQ(machineEvents(QStringLiteral("screenshotsDeleted"), from),
                  QStringList{QStringLiteral("screenshotsDeleted(count: 3)")});
        EXPECT_TRUE(world->rig.ledger->processedAssetIDs.isEmpty());

        // One purge per file: its vectors, recognised text and tombstone go.
        ASSERT_TRUE(waitUntil([&] {
            // The list still holds the ids purged by an earlier row, so this looks for each id and
            // does not compare the whole list.
            const QStringList purged = vectors->deleted();
            return std::all_of(deleted.begin(), deleted.end(), [&](const auto& s) { return purged.contains(s.id()); });
        }));
        ASSERT_TRUE(waitUntil([&] {
            return std::none_of(deleted.begin(), deleted.end(), [&](const auto& s) { return hasText(s.id()); });
        }));
        EXPECT_TRUE(hasText(kept.id()));
        EXPECT_TRUE(waitUntil([&] { return tombstones().isEmpty(); }));

        // When nothing was processed there is no line to wait for. Otherwise the wait is needed,
        // since the stored count is read right after it.
        if (c.processed > 0) {
            ASSERT_TRUE(waitUntil([&] {
                return countLines(QStringLiteral("Updated processing stats after bulk deletion: Folder Screenshots: -%1").arg(c.processed), from) == 1;
            }));
        }
        // Matches the shorter beginning of the message, so in the second row it shows that no
        // update of any wording was logged.
        EXPECT_EQ(countLines(QStringLiteral("Updated processing stats"), from), c.processed > 0 ? 1 : 0);
        EXPECT_EQ(storedCount(), c.expectedCount);
    }
    // 2 rows of 3 files make 6 purges: none was repeated, and the kept file was not among them.
    EXPECT_EQ(vectors->deleted().size(), 6);
}

TEST_F(SceneDeletionTest, AFileAlreadyGoneIsForgottenWithAWarning) {
    const auto gone = shot(QStringLiteral("gone")); // never written
    setLibrary({gone});
    auto& scene = removalModel();
    // A file that is missing does not count as a failure; it is forgotten just like one that was
    // removed.
    EXPECT_TRUE(blockingWait(scene.deleteFolderAssets({gone})).isEmpty());
    EXPECT_EQ(countLines(QStringLiteral("Folder screenshot file was already removed or renamed")), 1);
    EXPECT_TRUE(libraryIDs().isEmpty());
    EXPECT_EQ(machineEvents(QStringLiteral("screenshotsDeleted")), QStringList{QStringLiteral("screenshotsDeleted(count: 1)")});
    EXPECT_TRUE(waitUntil([&] { return vectors->deleted() == QStringList{gone.id()}; }));
}

// Run as uid 65534 by the test below, which made the locked file: only the two files of this user go.
TEST_F(SceneDeletionTest, ChildRunAsAnotherUser) {
    const QString locked = qEnvironmentVariable(lockedShotVariable);
    // In an ordinary run the variable is unset and the test skips. It does its work only in the
    // process that the next test starts with the variable set.
    if (locked.isEmpty()) GTEST_SKIP() << "started by AFileThatCannotBeRemovedStaysListedAndIsReported";
    // Root is not held back by folder permissions, so the removal would succeed and the test would
    // show nothing.
    ASSERT_NE(::geteuid(), 0u);
    const auto first = pngShot(QStringLiteral("first"));
    // The file was already made by the parent process, so only a screenshot that refers to its
    // path is built here.
    const auto blocked = world->windowSearch.shot(locked, QStringLiteral("blocked"), world->rig.clock->wallNow());
    const auto second = pngShot(QStringLiteral("second"));
    world->rig.ledger->processedAssetIDs.unite({first.id(), blocked.id(), second.id()});
    blockingWait(stats->saveStats({5}));
    // The blocked file stands in the middle, so the one after it is reached only if a failure does
    // not end the loop.
    setLibrary({first, blocked, second});
    auto& scene = removalModel();

    const auto failures = blockingWait(scene.deleteFolderAssets({first, blocked, second}));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.front().screenshot.id(), blocked.id());
    EXPECT_FALSE(failures.front().errorDescription.isEmpty());
    // The reported text ends in the same description that the caller receives with the failure.
    EXPECT_EQ(reportedErrors().filter(QStringLiteral("Error deleting file: ")),
              QStringList{QStringLiteral("Error deleting file: ") + failures.front().errorDescription});

    EXPECT_TRUE(QFileInfo::exists(locked));
    EXPECT_FALSE(QFileInfo::exists(first.customAsset()->url.toLocalFile()));
    EXPECT_EQ(libraryIDs(), QStringList{blocked.id()});
    // Counts the 2 files that went, not the 3 that were asked for.
    EXPECT_EQ(machineEvents(QStringLiteral("screenshotsDeleted")), QStringList{QStringLiteral("screenshotsDeleted(count: 2)")});
    // The blocked screenshot keeps its processed mark along with its place in the library.
    EXPECT_TRUE(world->rig.ledger->processedAssetIDs.contains(blocked.id()));
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("Folder Screenshots: -2")); }));
    // 5 - 2 = 3: the blocked file had been processed as well, but it is still there and so stays
    // in the count.
    EXPECT_EQ(storedCount(), 3);
    // Both expected purges are awaited first; otherwise the check that the blocked id is absent
    // could pass merely because nothing had been purged yet.
    ASSERT_TRUE(waitUntil([&] { return vectors->deleted().size() == 2; }));
    EXPECT_FALSE(vectors->deleted().contains(blocked.id()));
    EXPECT_TRUE(hasText(blocked.id()));
}

TEST_F(SceneDeletionTest, AFileThatCannotBeRemovedStaysListedAndIsReported) {
    // Only root can start the child process under another user id.
    if (::geteuid() != 0) GTEST_SKIP() << "running the deletion as another user (setpriv) needs root";
    QTemporaryDir lockedRoot(QDir::tempPath() + QStringLiteral("/glimmerdeck-locked-XXXXXX"));
    ASSERT_TRUE(lockedRoot.isValid());
    // Removing a file takes write permission on the folder that holds it, not on the file, so it
    // is the folder that is read-only for the child.
    const QString folder = glimmerdeck::test::folderReadOnlyForNobody(lockedRoot, QStringLiteral("Locked"));
    const QString locked = QDir(folder).filePath(QStringLiteral("locked.png"));
    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(32, 24), locked);
    // The child test is chosen by its full name, so renaming the class or that test means changing
    // this string too. The path reaches the child through the environment variable.
    glimmerdeck::test::expectTestPassesAsNobody(QStringLiteral("SceneDeletionTest.ChildRunAsAnotherUser"), lockedShotVariable,
                                                locked);
    // Looks again from the parent process, after the child has ended.
    EXPECT_TRUE(QFileInfo::exists(locked));
}

TEST_F(SceneDeletionTest, ASingleDeletedFileIsForgottenAndLowersTheCountAfterTheEvent) {
    const auto one = pngShot(QStringLiteral("one"));
    setLibrary({one});
    world->rig.ledger->processedAssetIDs.insert(one.id());
    blockingWait(stats->saveStats({4}));
    auto& scene = removalModel();
    // This removes the file from disk and nothing more; none means that there was no error.
    // Library, ledger and stats are dealt with by the separate call below.
    ASSERT_EQ(MainWindowSceneModel::deleteFolderScreenshotFile(one.customAsset()->url), std::nullopt);

    bool completed = false;
    scene.removeDeletedFolderAsset(one, true, [&] { completed = true; });
    // The completion has already run when the call returns; the stats and the purge come later and
    // are waited for.
    EXPECT_TRUE(completed);
    EXPECT_TRUE(libraryIDs().isEmpty());
    EXPECT_EQ(machineEvents(QStringLiteral("screenshotsDeleted")), QStringList{QStringLiteral("screenshotsDeleted(count: 1)")});
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("Updated processing stats after deleting folder screenshot")); }));
    // 4 - 1 = 3.
    EXPECT_EQ(storedCount(), 3);
    // Held as one list, so that both positions below are taken from the same state of the log.
    const QStringList lines = logMessages();
    // Gives the index of the first line with the text, or the number of lines when there is none.
    const auto position = [&lines](const QString& text) {
        return std::find_if(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); }) - lines.begin();
    };
    EXPECT_LT(position(QStringLiteral("+ screenshotsDeleted(count: 1)")),
              position(QStringLiteral("Decremented Folder Screenshots count to 3")));
    EXPECT_TRUE(waitUntil([&] { return vectors->deleted() == QStringList{one.id()}; }));
}

TEST_F(SceneDeletionTest, PhotosItemsAreDeletedThroughThePhotoLibraryOnlyWhenItSucceeds) {
    using Script = glimmerdeck::test::ScriptedPhotoAssetProvider::DeletionScript;
    using Error = platform::PhotoRequestError;
    // One row per answer of the photo library; each works on two Photos items with a file between
    // them.
    struct Case {
        QString name;
        // When false, the items are built without being put into the photo library, so there is
        // nothing to ask it to delete.
        bool inLibrary;
        Script script;
        Outcome expected;
        // Empty in the row where the deletion is refused without an error; no log line is checked
        // there.
        QString line; // logged once
    };
    const QString trashFailure = QStringLiteral("The items could not be moved to the Trash.");
    // A default outcome means that nothing was deleted and that there is no failure to pass on. It
    // is expected for items that are gone, for a cancelled request and for a refusal without an
    // error.
    const std::vector<Case> cases = {
        {QStringLiteral("deleted"), true, {}, {Outcome::Kind::deleted, {}},
         QStringLiteral("📸 Successfully deleted 2 Photos library asset(s)")},
        {QStringLiteral("gone"), false, {}, {}, QStringLiteral("No valid PHAssets found to delete")},
        {QStringLiteral("cancelled"), true,
         {false, Error{Error::libraryDomain, 3072, QStringLiteral("The operation was cancelled.")}}, {},
         QStringLiteral("📸 User cancelled Photos library deletion")},
        {QStringLiteral("failed"), true, {false, Error{QStringLiteral("org.freedesktop.Trash"), 5, trashFailure}},
         {Outcome::Kind::failed, trashFailure}, QStringLiteral("📸 Failed to delete Photos library assets: ") + trashFailure},
        {QStringLiteral("silent"), true, {false, std::nullopt}, {}, {}},
    };
    const auto file = pngShot(QStringLiteral("file"));
    setLibrary({file});
    auto& scene = removalModel();
    // Collects one set of ids per notification, so a test row can tell one post for both items
    // from two separate posts.
    std::vector<QSet<QString>> posted;
    const auto observation = world->notifications.addObserver(
        library::AppNotification::photosLibraryScreenshotsDeleted, nullptr, model.get(), [&](const Notification& note) {
            posted.push_back(note.userInfo.value(library::AppNotificationKey::assetIds).value<QSet<QString>>());
        });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString first = c.name + QStringLiteral("-1");
        const QString second = c.name + QStringLiteral("-2");
        const auto p1 = c.inLibrary ? photoItem(first) : processing::test::photoShot(first);
        const auto p2 = c.inLibrary ? photoItem(second) : processing::test::photoShot(second);
        photoProvider->setDeletionScript(c.script);
        setLibrary({p1, file, p2});
        // Each of the three gets a thumbnail, so that the check of what is left can tell removed
        // pictures from kept ones.
        for (const auto& shown : {p1, file, p2}) pictures->storeImage(glimmerdeck::test::twoToneImage(4, 4), shown);
        posted.clear();
        // Requests and reported errors add up over the rows, so each row notes where it starts and
        // compares only what came after.
        const std::size_t requests = photoProvider->deletionRequests().size();
        const qsizetype reported = reportedErrors().size();
        const qsizetype from = logMark();

        // The file is passed in along with the Photos items and has to be passed over, not deleted
        // and not treated as a failure.
        EXPECT_EQ(blockingWait(scene.performPhotosLibraryDeletion({p1, file, p2})), c.expected);
        if (!c.line.isEmpty()) {
            EXPECT_EQ(countLines(c.line, from), 1);
        }
        EXPECT_TRUE(QFileInfo::exists(file.customAsset()->url.toLocalFile())) << "files are never deleted here";
        // Both items go into a single request; items that are gone cause no request at all.
        EXPECT_EQ(photoProvider->deletionRequests().size() - requests, c.inLibrary ? 1u : 0u);
        const QStringList failures = reportedErrors().mid(reported).filter(QStringLiteral("📸 Failed"));
        // Only a real failure is reported as an error; a cancelled request is merely logged.
        EXPECT_EQ(failures.size(), c.expected.kind == Outcome::Kind::failed ? 1 : 0);
        if (c.expected.kind == Outcome::Kind::deleted) {
            EXPECT_EQ(libraryIDs(), QStringList{file.id()});
            // The deleted items' thumbnails go; the file's stays.
            EXPECT_EQ(pictures->pictures.keys(), QList<QString>{file.id()});
            // A single notification carries the ids of both items.
            EXPECT_EQ(posted, (std::vector<QSet<QString>>{{p1.id(), p2.id()}}));
            EXPECT_EQ(machineEvents(QStringLiteral("screenshotsDeleted"), from),
                      QStringList{QStringLiteral("screenshotsDeleted(count: 2)")});
            // The whole purge list can be compared because this is the first row. A row that
            // purges something before it would break the check.
            EXPECT_TRUE(waitUntil([&] { return vectors->deleted() == (QStringList{p1.id(), p2.id()}); }));
        } else {
            // Without a successful deletion the library keeps all three entries in their order.
            EXPECT_EQ(libraryIDs(), (QStringList{p1.id(), file.id(), p2.id()}));
            EXPECT_TRUE(posted.empty());
            EXPECT_TRUE(machineEvents(QStringLiteral("screenshotsDeleted"), from).isEmpty());
        }
    }
    // Both purges come from the first row. Checking the total after the last row also catches a
    // purge that an unsuccessful row had started late.
    EXPECT_EQ(vectors->deleted().size(), 2) << "only the deleted items were purged";
}
