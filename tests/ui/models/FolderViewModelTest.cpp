/*
 * Runs a folder view model and the screenshot library behind it over real folders in a temporary
 * root, and checks what ends up listed, watched, bookmarked, registered and announced. The tests
 * share the rig's state: a settings store holding the bookmarks, a virtual clock, a registrar that
 * records batches and a list of announced missing paths. A typical test first prepares folders or
 * bookmarks, then loads, adds or removes, and compares the saved list, the watcher keys and the
 * stored bookmark count separately, since one can be right while another is not. Adding and
 * removing report through callbacks, which small helpers collect before they return.
 */
#include "ui/models/LibraryViewModelRig.h"

#include "core/AsyncKit.h"

#include <QApplication>
#include <QFileDialog>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace glimmerdeck::ui::test {
namespace {

// Expected values are written as names relative to the temporary root. The helpers turn them into
// the form that each side of a comparison uses: urls() for folder lists, keys() for watchers,
// paths() for announcements.
class FolderViewModelTest : public LibraryViewModelRig {
protected:
    // bookmarkOf() creates each folder before bookmarking it, so a case that wants a folder to be
    // absent has to remove it after this call. The new list replaces the stored one, and its order
    // is the order in which the added folders are expected to load.
    void storeBookmarks(const QStringList& relatives) {
        QList<QByteArray> bookmarks;
        for (const QString& relative : relatives) bookmarks.append(bookmarkOf(relative));
        defaults->setDataList(sources::ScreenshotLibrary::savedFolderBookmarksKey, bookmarks);
    }
    // Gives folders as loading from a bookmark yields them, canonical and with a trailing slash. A
    // folder added during a test is compared with the URL that was passed to add() instead, which
    // has no such slash.
    QList<QUrl> urls(const QStringList& relatives) const {
        QList<QUrl> out;
        for (const QString& relative : relatives) out.append(folderURL(relative));
        return out;
    }
    // Sorted so that the comparison does not depend on the order in which the coordinator holds
    // its watchers; the watched keys have to be sorted before they are compared with this.
    QList<QUrl> keys(const QStringList& relatives) const {
        QList<QUrl> out;
        for (const QString& relative : relatives) out.append(sources::folderKey(folderURL(relative)));
        std::sort(out.begin(), out.end());
        return out;
    }
    // Canonical like urls(), but plain paths without the trailing slash.
    QStringList paths(const QStringList& relatives) const {
        QStringList out;
        for (const QString& relative : relatives) out.append(library::canonicalFilePath(path(relative)));
        return out;
    }
    // Keeps two states apart: none means that the key gives no list of data, either because
    // nothing was stored or because the value has another type, while 0 would mean a stored but
    // empty list.
    std::optional<qsizetype> storedBookmarkCount() const {
        const auto stored = defaults->dataListValue(sources::ScreenshotLibrary::savedFolderBookmarksKey);
        return stored ? std::optional(stored->size()) : std::nullopt;
    }
    // The callbacks append instead of overwriting, so a test notices when one of them runs twice
    // or when both run for a single call.
    struct AddOutcome {
        std::vector<std::pair<QUrl, library::ScreenshotSourceSet>> completions;
        QList<QUrl> alreadyImported;
    };
    // Runs one addition to its end. When the folder cannot be opened neither callback runs and
    // both lists come back empty, so callers have to check sizes before they index.
    AddOutcome add(const QUrl& folder) {
        AddOutcome outcome;
        // Both callbacks write into the local outcome by reference, so the coroutine has to be
        // finished before this method returns; the blocking wait below sees to that.
        auto adding = folders->addFolder(
            folder, [&outcome](QUrl url, library::ScreenshotSourceSet found) { outcome.completions.emplace_back(url, found); },
            [&outcome](QUrl url) { outcome.alreadyImported.append(url); });
        blockingWait(std::move(adding));
        return outcome;
    }
    std::vector<std::pair<QUrl, library::ScreenshotSourceSet>> remove(const QUrl& folder) {
        std::vector<std::pair<QUrl, library::ScreenshotSourceSet>> completions;
        // The completion may arrive after removeFolder() has returned, so the wait below lasts
        // until one is recorded. If none comes, the expectation fails but the method still
        // returns, with an empty list; callers therefore assert the size first.
        folders->removeFolder(folder, [&completions](QUrl url, library::ScreenshotSourceSet owned) {
            completions.emplace_back(url, owned);
        });
        EXPECT_TRUE(glimmerdeck::test::waitUntil([&completions] { return !completions.empty(); }));
        return completions;
    }
    // Sorted so that two sets can be compared by content; an expected list has to be written in
    // sorted order too.
    QStringList ids(const library::ScreenshotSourceSet& sources) const {
        QStringList out;
        for (const auto& source : sources) out.append(source.id());
        out.sort();
        return out;
    }
};

// One row of the loading table. The arrange step runs on empty settings, and the remaining fields
// are the state expected after a load.
struct LoadCase {
    const char* name;
    std::function<void()> arrange;
    QStringList loaded;                     // in order
    // Empty in every row below: a folder that is away or stale is not announced by loading.
    QStringList announcedMissing;           // "WatchedFolderMissing" paths
    std::optional<qsizetype> bookmarksLeft; // none: the stored value is no list of bookmarks
    // One flag for two settings, the Desktop's bookmark and its path, which are expected to be
    // present or absent together. It is false in the rows that never store a Desktop.
    bool desktopKeysKept;
};

TEST_F(FolderViewModelTest, LoadingRestoresTheFoldersThatAreStillThereAndForgetsTheOthersOnce) {
    const std::vector<LoadCase> cases{
        {"the Desktop first, then the added folders in their order",
         [this] {
             setDesktop(QStringLiteral("Desktop"));
             // The bookmark of b is stored before that of a, so a list sorted by name would not
             // pass.
             storeBookmarks({QStringLiteral("b"), QStringLiteral("a")});
         },
         {QStringLiteral("Desktop"), QStringLiteral("b"), QStringLiteral("a")}, {}, 2, true},
        {"an added folder not on disk keeps its bookmark, unannounced, and is not listed",
         [this] {
             storeBookmarks({QStringLiteral("a"), QStringLiteral("gone")});
             ASSERT_TRUE(QDir(path(QStringLiteral("gone"))).removeRecursively());
         },
         {QStringLiteral("a")}, {}, 2, false},
        {"a stale added folder keeps its bookmark, unannounced, and waits to be checked again",
         [this] {
             storeBookmarks({QStringLiteral("a"), QStringLiteral("moved")});
             // A folder of that name exists again, but it is not the one the bookmark was made
             // for. Finding something at the path is therefore not enough for loading to list it.
             replaceFolder(QStringLiteral("moved"));
         },
         {QStringLiteral("a")}, {}, 2, false},
        {"two bookmarks of one folder list it once and both stay",
         [this] { storeBookmarks({QStringLiteral("a"), QStringLiteral("a")}); },
         {QStringLiteral("a")}, {}, 2, false},
        {"the Desktop saved again as an added folder is listed once, first",
         [this] {
             // The same folder is now stored twice, under the Desktop's own key and in the added
             // list. The Desktop's entry decides the position, and the duplicate bookmark stays
             // stored, so the count remains 2.
             storeBookmarks({QStringLiteral("a"), QStringLiteral("Desktop")});
             setDesktop(QStringLiteral("Desktop"));
         },
         {QStringLiteral("Desktop"), QStringLiteral("a")}, {}, 2, true},
        {"a Desktop not on disk keeps its keys, unannounced, and is not listed",
         [this] {
             setDesktop(QStringLiteral("Desktop"));
             storeBookmarks({QStringLiteral("a")});
             // The one bookmark expected to be left is that of a; the Desktop's bookmark lives
             // under its own key and is not counted.
             ASSERT_TRUE(QDir(path(QStringLiteral("Desktop"))).removeRecursively());
         },
         {QStringLiteral("a")}, {}, 1, true},
        {"a stale Desktop keeps its keys and is not loaded",
         [this] {
             setDesktop(QStringLiteral("Desktop"));
             // No added folders were stored in this row, so the expected bookmark count is none
             // and not 0. With nothing loaded, no change signal is expected either.
             replaceFolder(QStringLiteral("Desktop"));
         },
         {}, {}, std::nullopt, true},
        {"a stored list with an element that is no bookmark is left alone",
         [this] {
             setDesktop(QStringLiteral("Desktop"));
             // Strings are stored where a list of data is expected, so reading the bookmarks gives
             // none. The Desktop has a key of its own and still loads.
             defaults->setStringList(sources::ScreenshotLibrary::savedFolderBookmarksKey, {path(QStringLiteral("a"))});
         },
         {QStringLiteral("Desktop")}, {}, std::nullopt, true},
        {"unreadable bookmark data is dropped",
         [this] {
             // The unreadable element comes first, which shows that it does not stop the one after
             // it from loading. Of 2 stored elements 1 is pruned, so 1 is left.
             defaults->setDataList(sources::ScreenshotLibrary::savedFolderBookmarksKey,
                                     {QByteArrayLiteral("no bookmark"), bookmarkOf(QStringLiteral("a"))});
         },
         {QStringLiteral("a")}, {}, 1, false},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one rig. This has to come before the arrange step, because it clears the
        // settings that the step fills.
        rebuild();
        c.arrange();
        // Taken only now, because rebuild() has just replaced the view model; a spy made before it
        // would be attached to a destroyed object.
        QSignalSpy changes(folders.get(), &FolderViewModel::savedFoldersChanged);

        folders->loadSavedFolders();

        EXPECT_EQ(folders->savedFolders(), urls(c.loaded));
        // One signal covers the whole load: Desktop, b and a together count as 1 change, and a
        // load that lists nothing counts as 0.
        EXPECT_EQ(changes.count(), c.loaded.isEmpty() ? 0 : 1);
        QList<QUrl> watched = watchedKeys();
        std::sort(watched.begin(), watched.end());
        EXPECT_EQ(watched, keys(c.loaded));
        EXPECT_EQ(missingPaths, paths(c.announcedMissing));
        EXPECT_EQ(storedBookmarkCount(), c.bookmarksLeft);
        EXPECT_EQ(defaults->contains(sources::ScreenshotLibrary::desktopFolderBookmarkKey), c.desktopKeysKept);
        EXPECT_EQ(defaults->contains(sources::ScreenshotLibrary::desktopFolderPathKey), c.desktopKeysKept);

        // What was pruned stays pruned: a second launch announces nothing again.
        missingPaths.clear();
        // Loads into the same view model, so this also shows that a repeated load replaces the
        // list and does not append to it.
        folders->loadSavedFolders();
        EXPECT_EQ(folders->savedFolders(), urls(c.loaded));
        EXPECT_TRUE(missingPaths.isEmpty());
    }
}

// The windows list a folder that is away where its bookmark puts it, marked unavailable, and list it
// as an ordinary folder again once it is back, with no new launch.
TEST_F(FolderViewModelTest, AFolderAwayAtLaunchIsListedInItsPlaceAsUnavailableUntilItIsBack) {
    setDesktop(QStringLiteral("Desktop"));
    storeBookmarks({QStringLiteral("share/shots"), QStringLiteral("a")});
    ASSERT_TRUE(QDir(path(QStringLiteral("Desktop"))).removeRecursively());
    // Removes the parent as well, as when a whole share is not mounted, so the bookmarked folder
    // is missing together with the folder above it.
    ASSERT_TRUE(QDir(path(QStringLiteral("share"))).removeRecursively());
    QSignalSpy unavailableChanges(folders.get(), &FolderViewModel::unavailableFoldersChanged);

    folders->loadSavedFolders();

    // The Desktop comes first, then the bookmarks in stored order. The full list keeps these
    // places throughout, while savedFolders() holds only the folders that are present.
    const QList<QUrl> everyFolder = urls({QStringLiteral("Desktop"), QStringLiteral("share/shots"), QStringLiteral("a")});
    EXPECT_EQ(folders->savedFolders(), urls({QStringLiteral("a")}));
    EXPECT_EQ(folders->listedFolders(), everyFolder);
    EXPECT_EQ(folders->unavailableFolders(), urls({QStringLiteral("Desktop"), QStringLiteral("share/shots")}));
    // Only a lower bound, because how many signals two missing folders cause during a load is not
    // part of what is tested.
    EXPECT_GE(unavailableChanges.count(), 1);

    // The share comes back first, then the Desktop; each keeps its place in the list meanwhile.
    makeFolder(QStringLiteral("share/shots"));
    // Forgets the signals from loading, so that the exact count below belongs to the share's
    // return alone.
    unavailableChanges.clear();
    // The folders are checked again on the virtual clock, so the interval is stepped over and not
    // slept through. The result is still waited for, since it need not be there when advance()
    // returns.
    clock->advance(sources::MissingFolderWatch::checkInterval);
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return folders->unavailableFolders().size() == 1; }));
    EXPECT_EQ(unavailableChanges.count(), 1);
    EXPECT_EQ(folders->unavailableFolders(), urls({QStringLiteral("Desktop")}));
    EXPECT_EQ(folders->listedFolders(), everyFolder);

    // This is a new folder at the old path, and that is enough for the next check to take it back
    // into the list.
    makeFolder(QStringLiteral("Desktop"));
    clock->advance(sources::MissingFolderWatch::checkInterval);
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return folders->unavailableFolders().isEmpty(); }));
    // The share came back before the Desktop, yet the Desktop is first: the place comes from the
    // stored order, not from the order of return.
    EXPECT_EQ(folders->savedFolders(), everyFolder);
    EXPECT_EQ(folders->listedFolders(), everyFolder);
    EXPECT_TRUE(missingPaths.isEmpty());
}

TEST_F(FolderViewModelTest, APrunedBookmarkIsCountedInTheLog) {
    storeBookmarks({QStringLiteral("a"), QStringLiteral("c")});
    replaceFolder(QStringLiteral("c"));
    // The stored list is read back and extended, because storeBookmarks() can only write real
    // bookmarks. It then holds 4 elements: a, the stale c and 2 that are unreadable.
    QList<QByteArray> stored = defaults->dataListValue(sources::ScreenshotLibrary::savedFolderBookmarksKey).value();
    stored << QByteArrayLiteral("no bookmark") << QByteArrayLiteral("nor this");
    defaults->setDataList(sources::ScreenshotLibrary::savedFolderBookmarksKey, stored);
    folders->loadSavedFolders();
    // Only what is no bookmark goes; the stale one stays to be checked again.
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Pruned 2 missing bookmark(s) from SavedFolderBookmarks")));
    EXPECT_EQ(logMessages().filter(QStringLiteral("Watched-folder bookmark is stale, checking the folder again: ")).size(), 1);
    // 4 stored less 2 pruned leaves a and the stale c.
    EXPECT_EQ(storedBookmarkCount(), 2);
}

TEST_F(FolderViewModelTest, AddingAFolderBookmarksScansRegistersAndWatchesIt) {
    makeFolder(QStringLiteral("shots"));
    writeScreenshot(QStringLiteral("shots/one.png"));
    // Lies one level down, so finding it shows that the scan goes into subfolders.
    writeScreenshot(QStringLiteral("shots/deeper/two.png"));
    QFile notes(path(QStringLiteral("shots/notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    // Lies in the scanned folder but is no image; the expected count of 2 holds only if it is
    // skipped.
    notes.write("not an image");
    notes.close();
    const QUrl folder = QUrl::fromLocalFile(path(QStringLiteral("shots")));

    const AddOutcome outcome = add(folder);

    ASSERT_EQ(outcome.completions.size(), 1u);
    // The completion carries the URL exactly as it was passed in.
    EXPECT_EQ(outcome.completions[0].first, folder);
    // The deeper file comes first because ids() sorts its result.
    const QStringList expected{fileAsset(path(QStringLiteral("shots/deeper/two.png"))).id(),
                               fileAsset(path(QStringLiteral("shots/one.png"))).id()};
    EXPECT_EQ(ids(outcome.completions[0].second), expected);
    EXPECT_TRUE(outcome.alreadyImported.isEmpty());
    // Both screenshots are handed over in one batch, not in one batch per file.
    ASSERT_EQ(registrar->batches.size(), 1);
    EXPECT_EQ(registrar->batches[0].size(), 2);
    EXPECT_EQ(folders->savedFolders(), QList<QUrl>{folder});
    EXPECT_EQ(watchedKeys(), QList<QUrl>{sources::folderKey(folder)});
    EXPECT_EQ(storedBookmarkCount(), 1);

    // A second launch finds the folder through its bookmark.
    sources::ScreenshotLibrary::Dependencies relaunched;
    // Shares only the settings and the clock with the first library, so the folder can be known to
    // the second one through nothing but its stored bookmark.
    relaunched.settings = defaults;
    relaunched.clock = clock;
    sources::ScreenshotLibrary again(nullptr, relaunched);
    again.loadSavedFolders();
    // The URL now comes from the resolved bookmark, so it is canonical and ends in a slash, unlike
    // the one that was added above.
    EXPECT_EQ(again.savedFolders(), QList<QUrl>{folderURL(QStringLiteral("shots"))});
    // The rig's teardown stops only the watchers of its own library. This local one has to be
    // stopped here, and the background work drained, before it goes out of scope.
    again.folderImportCoordinator().stopAllWatching();
    glimmerdeck::test::drainBackgroundWork();
}

TEST_F(FolderViewModelTest, AnotherSpellingOfASavedFolderIsAlreadyImported) {
    makeFolder(QStringLiteral("shots"));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("shots")), path(QStringLiteral("link"))));
    ASSERT_EQ(add(QUrl::fromLocalFile(path(QStringLiteral("shots")))).completions.size(), 1u);

    // A symbolic link, a trailing slash and a detour through the parent all lead to the one folder
    // that is already saved.
    for (const QString& spelling : {path(QStringLiteral("link")), path(QStringLiteral("shots/")),
                                    path(QStringLiteral("shots/../shots"))}) {
        SCOPED_TRACE(spelling.toStdString());
        const AddOutcome outcome = add(QUrl::fromLocalFile(spelling));
        EXPECT_TRUE(outcome.completions.empty());
        // The caller gets back the spelling it passed, not the one under which the folder is
        // saved.
        EXPECT_EQ(outcome.alreadyImported, QList<QUrl>{QUrl::fromLocalFile(spelling)});
    }
    EXPECT_EQ(folders->savedFolders().size(), 1);
    EXPECT_EQ(storedBookmarkCount(), 1);
    // Still the batch from the first addition: a repeated one registers nothing.
    EXPECT_EQ(registrar->batches.size(), 1);
}

TEST_F(FolderViewModelTest, AFolderThatCannotBeOpenedIsNotAdded) {
    QFile file(path(QStringLiteral("file.png")));
    // Leaves an empty file, for the case of a path that exists but is not a folder.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString& target : {path(QStringLiteral("missing")), path(QStringLiteral("file.png"))}) {
        SCOPED_TRACE(target.toStdString());
        const AddOutcome outcome = add(QUrl::fromLocalFile(target));
        EXPECT_TRUE(outcome.completions.empty());
        EXPECT_TRUE(outcome.alreadyImported.isEmpty());
    }
    EXPECT_TRUE(folders->savedFolders().isEmpty());
    // None and not 0: an addition that fails must not even create the stored list.
    EXPECT_EQ(storedBookmarkCount(), std::nullopt);
    EXPECT_TRUE(registrar->batches.isEmpty());
    EXPECT_TRUE(watchedKeys().isEmpty());
    // One report for each of the two targets, in the same words for a missing path and for a file.
    EXPECT_EQ(reportedErrors(), (QStringList{QStringLiteral("Failed to access folder"), QStringLiteral("Failed to access folder")}));
}

TEST_F(FolderViewModelTest, RemovingAParentKeepsTheNestedFoldersScreenshotsAndWatcher) {
    makeFolder(QStringLiteral("parent/child"));
    writeScreenshot(QStringLiteral("parent/top.png"));
    writeScreenshot(QStringLiteral("parent/child/inner.png"));
    writeScreenshot(QStringLiteral("elsewhere/other.png"));
    const QUrl parent = QUrl::fromLocalFile(path(QStringLiteral("parent")));
    const QUrl child = QUrl::fromLocalFile(path(QStringLiteral("parent/child")));
    // The nested folder is saved first, and its parent can still be added afterwards; containing a
    // saved folder does not count as already imported.
    ASSERT_EQ(add(child).completions.size(), 1u);
    ASSERT_EQ(add(parent).completions.size(), 1u);
    library::ScreenshotSourceSet assets;
    for (const QString& file : {QStringLiteral("parent/top.png"), QStringLiteral("parent/child/inner.png"),
                                QStringLiteral("elsewhere/other.png")}) {
        // One file for each situation: under the parent only, under both saved folders, and under
        // neither. The Photos item that follows belongs to no folder at all.
        assets.append(fileAsset(path(file)));
    }
    assets.append(library::PhotosAsset{QStringLiteral("local-1"), std::nullopt, 10, 10});
    photoLibrary->setAssets(assets);
    // Naming and selection both refer to the parent, so that the checks below can see them cleared
    // by its removal.
    renamer->setAutomaticNaming(true, parent, QDateTime::currentDateTimeUtc());
    folders->setSelectedFolder(parent);

    const auto completions = remove(parent);

    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].first, parent);
    // Of the 4 assets only top.png is given up. The inner one is still owned by the surviving
    // child, and the other two never belonged to the parent.
    EXPECT_EQ(ids(completions[0].second), QStringList{fileAsset(path(QStringLiteral("parent/top.png"))).id()});
    EXPECT_EQ(folders->savedFolders(), QList<QUrl>{child});
    EXPECT_EQ(watchedKeys(), QList<QUrl>{sources::folderKey(child)});
    EXPECT_EQ(storedBookmarkCount(), 1);
    EXPECT_EQ(folders->selectedFolder(), std::nullopt);
    EXPECT_FALSE(renamer->isAutomaticNamingEnabled(parent));
    EXPECT_EQ(photoLibrary->assets(), assets); // applying the removal is the caller's
    // The 1 preserved asset is inner.png.
    EXPECT_TRUE(logMessages().contains(QStringLiteral("   Preserving 1 overlapping asset(s) owned by surviving source(s)")));
}

TEST_F(FolderViewModelTest, TheSelectionGoesOnceNoFolderIsSavedAsALibraryResetLeavesThem) {
    const QUrl one = QUrl::fromLocalFile(makeFolder(QStringLiteral("one")));
    const QUrl two = QUrl::fromLocalFile(makeFolder(QStringLiteral("two")));
    // Sets the list on the library directly, not through the view model, which has to notice the
    // change by itself.
    photoLibrary->setSavedFolders({one, two});
    folders->setSelectedFolder(one);
    QSignalSpy saved(folders.get(), &FolderViewModel::savedFoldersChanged);

    photoLibrary->setSavedFolders({one});
    // The selected folder is still among the saved ones, so the selection stays.
    EXPECT_EQ(folders->selectedFolder(), one);
    photoLibrary->setSavedFolders({});
    EXPECT_EQ(folders->selectedFolder(), std::nullopt);
    // One signal for each of the two later changes; the first list was set before the spy existed.
    EXPECT_EQ(saved.count(), 2);
}

TEST_F(FolderViewModelTest, RemovingTheDesktopForgetsItsKeysAndAnUnsavedFolderStillCompletes) {
    setDesktop(QStringLiteral("Desktop"));
    writeScreenshot(QStringLiteral("Desktop/shot.png"));
    writeScreenshot(QStringLiteral("loose/shot.png"));
    folders->loadSavedFolders();
    ASSERT_EQ(folders->savedFolders(), QList<QUrl>{folderURL(QStringLiteral("Desktop"))});
    library::ScreenshotSourceSet assets;
    assets.append(fileAsset(path(QStringLiteral("Desktop/shot.png"))));
    assets.append(fileAsset(path(QStringLiteral("loose/shot.png"))));
    photoLibrary->setAssets(assets);

    // Another spelling of the Desktop is the Desktop.
    auto completions = remove(QUrl::fromLocalFile(path(QStringLiteral("Desktop/./"))));
    ASSERT_EQ(completions.size(), 1u);
    // Only the Desktop's shot is reported, not the loose one.
    EXPECT_EQ(completions[0].second.size(), 1);
    EXPECT_FALSE(defaults->contains(sources::ScreenshotLibrary::desktopFolderBookmarkKey));
    EXPECT_FALSE(defaults->contains(sources::ScreenshotLibrary::desktopFolderPathKey));
    EXPECT_TRUE(folders->savedFolders().isEmpty());
    EXPECT_TRUE(watchedKeys().isEmpty());

    // This folder was never saved, so there is no bookmark or watcher to drop, but the completion
    // still runs and names the screenshots inside it.
    completions = remove(QUrl::fromLocalFile(path(QStringLiteral("loose"))));
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(ids(completions[0].second), QStringList{fileAsset(path(QStringLiteral("loose/shot.png"))).id()});
}

TEST_F(FolderViewModelTest, TheChosenFolderIsAddedAndACancelledChoiceAddsNothing) {
    makeFolder(QStringLiteral("chosen"));
    std::vector<QUrl> added;
    const auto record = [&added](QUrl url, library::ScreenshotSourceSet) { added.push_back(url); };

    // The call returns while the chooser is still open, which lets the test find the dialog and
    // answer it.
    folders->chooseFolder(record);
    QFileDialog* cancelled = shownFolderChooser();
    ASSERT_NE(cancelled, nullptr);
    cancelled->reject();
    folders->chooseFolder(record);
    QFileDialog* dialog = shownFolderChooser();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(root());
    dialog->selectFile(path(QStringLiteral("chosen")));
    // QFileDialog declares accept() as protected, so it is invoked by name through the meta-object
    // system.
    QMetaObject::invokeMethod(dialog, "accept");

    ASSERT_TRUE(glimmerdeck::test::waitUntil([&added] { return !added.empty(); }));
    // Both calls used the same callback, so a size of 1 shows that the cancelled choice never
    // reached it.
    ASSERT_EQ(added.size(), 1u);
    // Compared as folders and not as URLs, because the dialog may spell the path differently.
    EXPECT_TRUE(sources::ScreenshotLibrary::isSameFolder(added[0], QUrl::fromLocalFile(path(QStringLiteral("chosen")))));
    EXPECT_EQ(folders->savedFolders().size(), 1);
}

TEST_F(FolderViewModelTest, FolderMembershipGoesByCanonicalPathAndNeverTakesAPhotosItem) {
    makeFolder(QStringLiteral("a/b"));
    writeScreenshot(QStringLiteral("a/b/x.png"));
    // The name ab begins with a. A plain comparison of leading characters would wrongly place
    // y.png inside folder a.
    writeScreenshot(QStringLiteral("ab/y.png"));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("a")), path(QStringLiteral("link"))));
    const QUrl a = QUrl::fromLocalFile(path(QStringLiteral("a")));
    EXPECT_TRUE(sources::ScreenshotLibrary::folderContainsAsset(fileAsset(path(QStringLiteral("a/b/x.png"))), a));
    // The folder is given through a link and with a trailing slash, while the file is given by its
    // real path.
    EXPECT_TRUE(sources::ScreenshotLibrary::folderContainsAsset(fileAsset(path(QStringLiteral("a/b/x.png"))),
                                                     QUrl::fromLocalFile(path(QStringLiteral("link/")))));
    EXPECT_FALSE(sources::ScreenshotLibrary::folderContainsAsset(fileAsset(path(QStringLiteral("ab/y.png"))), a));
    EXPECT_FALSE(sources::ScreenshotLibrary::folderContainsAsset(library::PhotosAsset{QStringLiteral("x"), std::nullopt, 1, 1}, a));
    EXPECT_TRUE(sources::ScreenshotLibrary::isSameFolder(a, QUrl::fromLocalFile(path(QStringLiteral("link")))));
    // Two absent folders count as the same, but an absent one never equals a real one.
    EXPECT_TRUE(sources::ScreenshotLibrary::isSameFolder(std::nullopt, std::nullopt));
    EXPECT_FALSE(sources::ScreenshotLibrary::isSameFolder(a, std::nullopt));
    EXPECT_FALSE(sources::ScreenshotLibrary::isSameFolder(a, QUrl::fromLocalFile(path(QStringLiteral("ab")))));
}

} // namespace
} // namespace glimmerdeck::ui::test
