// Whole sources in and out of the main window: a folder added or removed, the photo library switched
// off and on again.
#include "ui/models/SceneRemovalRig.h"

#include "library/AppNotifications.h"
#include "logging/LogPrivacyRedactor.h"
#include "sources/FolderKey.h"
#include "sources/IngestionCoordinator.h"
#include "ui/models/ViewModeDefaults.h"

#include <QSignalSpy>

using namespace glimmerdeck;
using ui::MainWindowSceneModel;
using glimmerdeck::test::waitUntil;
using library::ViewMode;

namespace {

// Tests here share the rig's world, its library and one scene model. The model has to be made with
// removalModel() before removeFolder is used, because that helper calls straight into it.
class SceneSourcesTest : public ui::test::SceneRemovalRig {
protected:
    // The root is made canonical before the relative part is joined, so a symlinked temporary
    // directory cannot give one folder two spellings, which would upset comparisons of ids and
    // paths. Missing parents are created too, so "Outer/Inner" works with or without an existing
    // Outer.
    QString folderAt(const QString& relative) {
        const QString folder = QDir(QFileInfo(root()).canonicalFilePath()).filePath(relative);
        QDir().mkpath(folder);
        return folder;
    }
    // The folder view model removes the folder, and the window hands what only it held to the model.
    void removeFolder(const QString& folder) {
        // The callback writes to this local by reference, so the helper has to wait for the
        // hand-over before its frame goes away.
        bool handed = false;
        world->folders.removeFolder(QUrl::fromLocalFile(folder), [this, &handed](QUrl removed, library::ScreenshotSourceSet owned) {
            model->handleFolderRemoved(removed, owned);
            handed = true;
        });
        // Both halves of the condition matter. The model may not have begun applying anything
        // while the folder view model is still working, so waiting on the flag alone could end
        // before the removal had started.
        ASSERT_TRUE(waitUntil([&] { return handed && !model->isApplyingFolderChange(); }));
    }
    bool photosSwitch() const {
        // A switch that was never written counts as off. This is the stored setting only; the
        // library keeps its own enabled flag, which the tests check separately.
        return world->settings->boolValue(sources::PhotosProviderLibraryService::enabledKey).value_or(false);
    }
    processing::ScreenshotStateMachine& machine() { return world->rig.machine; }
};

} // namespace

// All three cases run through one model and one world, so each sets the library and the view mode
// again before adding its folder. "Empty" starts in All Screenshots already and shows that an
// empty folder is still watched, announced and saved.
TEST_F(SceneSourcesTest, AnAddedFolderIsWatchedShownInAllScreenshotsAndMerged) {
    struct Case {
        QString name;
        ViewMode shown;
        int newShots;
        int listedShots; // already in the library
    };
    const std::vector<Case> cases = {
        {QStringLiteral("FromPhotos"), ViewMode::photosLibrary(), 2, 0},
        {QStringLiteral("AllListed"), ViewMode::recent(), 0, 2},
        {QStringLiteral("Empty"), ViewMode::allScreenshots(), 0, 0},
    };
    auto& scene = removalModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString folder = folderAt(c.name);
        library::ScreenshotSourceSet found;
        for (int i = 0; i < c.newShots; ++i) found.append(pngShot(QStringLiteral("new%1").arg(i), folder));
        library::ScreenshotSourceSet listed;
        // Listed shots go into the library first and into the found set afterwards, so the model
        // meets them as duplicates. For "AllListed" two shots are found, none is new, and the
        // library stays at two.
        for (int i = 0; i < c.listedShots; ++i) listed.append(pngShot(QStringLiteral("listed%1").arg(i), folder));
        // Replaces whatever the case before left in the library. Without it the later comparison
        // with found.size() would also count the earlier folders' screenshots.
        world->library.setAssets(listed);
        for (const auto& screenshot : listed) found.append(screenshot);
        scene.setViewMode(c.shown);
        // Taken after the set-up, so the counts below cover only what adding the folder logs.
        const qsizetype from = logMark();

        scene.handleFolderAdded(QUrl::fromLocalFile(folder), found);
        ASSERT_TRUE(waitUntil([&scene] { return !scene.isApplyingFolderChange(); }));
        EXPECT_EQ(scene.viewMode(), ViewMode::allScreenshots());
        // Adding a folder changes the saved choice as well, unlike removing the shown folder,
        // which changes the view for this session alone.
        EXPECT_EQ(ui::restoreViewModeFromDefaults(*world->settings), ViewMode::allScreenshots()) << "the switch is saved";
        EXPECT_EQ(world->library.assets().size(), found.size());
        // The status names the folder to the user and counts every found screenshot, new or not:
        // "Processing AllListed - 2 screenshots" although nothing was merged.
        EXPECT_EQ(machine().statusMessage(), QStringLiteral("Processing %1 - %2 screenshots").arg(c.name).arg(found.size()));
        EXPECT_TRUE(world->library.folderImportCoordinator().watchers.contains(sources::folderKey(QUrl::fromLocalFile(folder))));
        // Log lines carry this token in place of the path. The last check of the loop searches the
        // same stretch of log for the plain path and must find nothing.
        const QString token = LogPrivacyRedactor::folderToken(QUrl::fromLocalFile(folder));
        EXPECT_EQ(countLines(QStringLiteral("  - Folder: ") + token, from), 1);
        EXPECT_EQ(countLines(QStringLiteral("Setting persistent status message for ") + token, from), 1);
        // The count is of screenshots really merged, so it follows newShots and not found.size():
        // 2 for "FromPhotos", 0 for the other two.
        EXPECT_EQ(countLines(QStringLiteral("  - OrderedSet automatically added %1 unique assets (duplicates prevented by design)")
                                 .arg(c.newShots),
                             from),
                  1);
        EXPECT_EQ(countLines(folder, from), 0) << "no line names the folder's path";
    }
}

// Two removals from one library of three screenshots: first a nested folder that owns nothing
// alone, then a separate folder that owns two. Ownership is decided against the folders still
// saved, so all three are saved first.
TEST_F(SceneSourcesTest, ARemovedFolderTakesOnlyTheScreenshotsItOwnedAlone) {
    const QString outer = folderAt(QStringLiteral("Outer"));
    const QString inner = folderAt(QStringLiteral("Outer/Inner"));
    const QString other = folderAt(QStringLiteral("Other"));
    world->save({QUrl::fromLocalFile(outer), QUrl::fromLocalFile(inner), QUrl::fromLocalFile(other)});
    const auto nested = pngShot(QStringLiteral("nested"), inner);
    const auto o1 = pngShot(QStringLiteral("o1"), other);
    const auto o2 = pngShot(QStringLiteral("o2"), other);
    setLibrary({nested, o1, o2});
    auto& scene = removalModel();

    // The nested folder's screenshot still lies under the outer one.
    qsizetype from = logMark();
    removeFolder(inner);
    EXPECT_EQ(countLines(QStringLiteral("📂 Removed folder had no uniquely owned assets - preserving overlapping files from "
                                        "surviving sources"),
                         from),
              1);
    // With nothing owned alone, the state machine must hear of no deletion at all, not of one with
    // a count of zero. The background clean-up is still announced, for 0 assets.
    EXPECT_TRUE(machineEvents(QStringLiteral("screenshotsDeleted"), from).isEmpty());
    EXPECT_EQ(countLines(QStringLiteral("✅ UI cleared instantly - starting background database cleanup for 0 assets"), from), 1);
    EXPECT_EQ(libraryIDs(), (QStringList{nested.id(), o1.id(), o2.id()}));

    // A new mark keeps the first removal's lines out of the counts for the second.
    from = logMark();
    removeFolder(other);
    EXPECT_EQ(libraryIDs(), QStringList{nested.id()});
    EXPECT_EQ(countLines(QStringLiteral("🗑️ Removing folder: ") + LogPrivacyRedactor::folderToken(QUrl::fromLocalFile(other)) +
                             QStringLiteral(" with 2 screenshots"),
                         from),
              1)
        << logMessages().filter(QStringLiteral("Removing folder")).join('\n').toStdString();
    // The log's redactor takes "viewModel.assets" for a file name.
    const QStringList removedLines = logMessages().mid(from).filter(QStringLiteral("📊 Removed 2 assets from "));
    // Stops the test here when the line is missing, since front() on an empty list is undefined.
    ASSERT_EQ(removedLines.size(), 1);
    // Three screenshots were listed; o1 and o2 go with their folder and the nested one stays,
    // hence 3 and 1.
    EXPECT_TRUE(removedLines.front().endsWith(QStringLiteral(" (was: 3, now: 1)"))) << removedLines.front().toStdString();
    EXPECT_EQ(countLines(QStringLiteral("MISMATCH"), from), 0);
    EXPECT_EQ(machineEvents(QStringLiteral("screenshotsDeleted"), from), QStringList{QStringLiteral("screenshotsDeleted(count: 2)")});
    EXPECT_EQ(countLines(QStringLiteral("📂 Removed folder assets from processing queue: 2 IDs"), from), 1);
    EXPECT_TRUE(machineEvents(QStringLiteral("resetRequested")).isEmpty()) << "the outer folder remains";
    // The purge and the clean-up both go through the stores; neither leaves a tombstone behind.
    ASSERT_TRUE(waitUntil([&] { return scene.folderRemovalCleanupTasks().isEmpty(); }));
    // At least once rather than exactly once, because the purge and the clean-up may each pass the
    // same id to the vector store.
    ASSERT_TRUE(waitUntil([&] { return vectors->deleted().count(o1.id()) >= 1 && vectors->deleted().count(o2.id()) >= 1; }));
    EXPECT_FALSE(vectors->deleted().contains(nested.id()));
    // Tombstones and stored text are waited for on their own: an empty clean-up list says nothing
    // about the purge, which is not in that list.
    EXPECT_TRUE(waitUntil([&] { return tombstones().isEmpty() && !hasText(o1.id()) && !hasText(o2.id()); }));
    EXPECT_TRUE(hasText(nested.id()));
}

// The saved mode and the shown mode are made to differ, so the end of the test can tell a reset of
// the view from a write to the settings.
TEST_F(SceneSourcesTest, RemovingTheShownFolderShowsAllScreenshotsWithoutSavingIt) {
    const QString shown = folderAt(QStringLiteral("Shown"));
    const QString other = folderAt(QStringLiteral("Elsewhere"));
    const QString third = folderAt(QStringLiteral("Third"));
    world->save({QUrl::fromLocalFile(shown), QUrl::fromLocalFile(other), QUrl::fromLocalFile(third)});
    setLibrary({pngShot(QStringLiteral("s"), shown), pngShot(QStringLiteral("e"), other)});
    auto& scene = removalModel();
    scene.setViewMode(ViewMode::recent()); // the saved choice
    // Folder modes are not saved, so "recent" remains the stored choice. The trailing slash is
    // deliberate: the removal passes the same folder without one, and the two spellings must still
    // match.
    scene.setViewMode(ViewMode::folder(QUrl::fromLocalFile(shown + QStringLiteral("/"))));

    removeFolder(other);
    EXPECT_EQ(scene.viewMode().kind, ViewMode::Case::folder) << "another folder leaves the view alone";

    // Created after the set-up and after the unrelated removal, so the single change it counts is
    // the reset to All Screenshots.
    QSignalSpy changes(&scene, &MainWindowSceneModel::viewModeChanged);
    removeFolder(shown);
    EXPECT_EQ(scene.viewMode(), ViewMode::allScreenshots());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(countLines(QStringLiteral("🔄 Removed folder was selected in viewMode - resetting to All Screenshots")), 1);
    // The next launch returns to the mode chosen before the folder was opened, not to the
    // fallback.
    EXPECT_EQ(ui::restoreViewModeFromDefaults(*world->settings), ViewMode::recent());
}

// A reset needs both conditions: no folder left and the photo library switched off. The two passes
// differ in the switch, and each has its own folder.
TEST_F(SceneSourcesTest, RemovingTheLastFolderResetsProcessingOnlyWithThePhotoLibraryOff) {
    for (const bool photosOn : {false, true}) {
        SCOPED_TRACE(photosOn ? "photo library on" : "photo library off");
        const QString last = folderAt(photosOn ? QStringLiteral("LastOn") : QStringLiteral("LastOff"));
        world->save({QUrl::fromLocalFile(last)});
        // Only the stored switch is written here, not the library's own enabled flag, so the
        // stored value is enough to decide whether sources remain.
        world->settings->setBool(sources::PhotosProviderLibraryService::enabledKey, photosOn);
        const auto only = pngShot(QStringLiteral("only"), last);
        setLibrary({only});
        // Both passes use the same model, so the mark below is what separates the second pass from
        // the reset logged in the first.
        if (!model) removalModel();
        const qsizetype from = logMark();
        removeFolder(last);
        EXPECT_EQ(machineEvents(QStringLiteral("resetRequested"), from).size(), photosOn ? 0 : 1);
        EXPECT_EQ(countLines(QStringLiteral("🛑 No sources remain - resetting state machine"), from), photosOn ? 0 : 1);
        EXPECT_TRUE(libraryIDs().isEmpty());
    }
}

// Clean-ups of separate removals must not replace or cancel each other. The third saved folder is
// never removed, so neither removal takes the last source and brings in a processing reset.
TEST_F(SceneSourcesTest, TwoRemovalsKeepTwoCleanUpsUntilEachEnds) {
    const QString first = folderAt(QStringLiteral("First"));
    const QString second = folderAt(QStringLiteral("Second"));
    const QString stays = folderAt(QStringLiteral("Stays"));
    world->save({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second), QUrl::fromLocalFile(stays)});
    setLibrary({pngShot(QStringLiteral("f"), first), pngShot(QStringLiteral("s"), second)});
    auto& scene = removalModel();
    const auto gate = std::make_shared<glimmerdeck::test::TestGate>();
    // The gate has to be in place before the first removal, or its deletions could pass through
    // before both clean-ups exist side by side.
    vectors->gate = gate;

    removeFolder(first);
    removeFolder(second);
    EXPECT_EQ(scene.folderRemovalCleanupTasks().size(), 2);
    // Each clean-up and each purge waits at the vector store.
    ASSERT_TRUE(waitUntil([&] { return gate->waiterCount() == 4; }));
    // Two removals with one clean-up and one purge each make four waiters, but only the clean-ups
    // are kept in this list, so it still holds two.
    EXPECT_EQ(scene.folderRemovalCleanupTasks().size(), 2);

    // Lets all the waiters go. The list then has to empty itself as the tasks end, and the purges
    // have to clear their tombstones.
    gate->open();
    EXPECT_TRUE(waitUntil([&] { return scene.folderRemovalCleanupTasks().isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return tombstones().isEmpty(); }));
}

// Follows one switch-off and switch-on: the photo items leave the list at once, while their stored
// data waits for a delayed clean-up that can still be cancelled.
TEST_F(SceneSourcesTest, ThePhotoLibraryOffLeavesItsViewAndOnWithinTheGracePeriodKeepsItsData) {
    // The ingestion coordinator follows the switch, its grace period on the world's clock.
    sources::IngestionCoordinator ingestion(world->library, {world->settings, world->rig.clock, maintenance});
    // The callback holds the coordinator by reference. The observer is declared after it and is
    // therefore destroyed before it.
    auto following = world->notifications.addObserver(
        library::AppNotification::photosLibrarySettingChanged, nullptr, &world->library,
        [&ingestion](const Notification&) { ingestion.handlePhotosLibrarySettingChanged(); });
    // The stored switch and the library's flag are two separate states, and both must be on for
    // the later checks that disablePhotosLibrary() turns each of them off.
    world->settings->setBool(sources::PhotosProviderLibraryService::enabledKey, true);
    world->library.setPhotosLibraryEnabled(true);
    const QString folder = folderAt(QStringLiteral("Kept"));
    world->save({QUrl::fromLocalFile(folder)});
    const auto item = photoItem(QStringLiteral("item"));
    const auto file = pngShot(QStringLiteral("file"), folder);
    setLibrary({item, file});
    auto& scene = removalModel();
    scene.setViewMode(ViewMode::photosLibrary());

    qsizetype from = logMark();
    scene.disablePhotosLibrary();
    EXPECT_EQ(scene.viewMode(), ViewMode::allScreenshots());
    EXPECT_EQ(ui::restoreViewModeFromDefaults(*world->settings), ViewMode::photosLibrary()) << "leaving the view is not saved";
    EXPECT_FALSE(photosSwitch());
    EXPECT_FALSE(world->library.isPhotosLibraryEnabled());
    // One photo item is taken out and one file screenshot is left, which is also why no reset
    // follows.
    EXPECT_EQ(machineEvents(QStringLiteral("folderRemoved"), from), QStringList{QStringLiteral("folderRemoved(removed: 1, remaining: 1)")});
    EXPECT_EQ(countLines(QStringLiteral("📸 Set photo library disabled FIRST"), from), 1);
    EXPECT_EQ(countLines(QStringLiteral("📸 Disabled photo library - removed 1, continuing with 1 folder assets"), from), 1);
    EXPECT_TRUE(machineEvents(QStringLiteral("resetRequested"), from).isEmpty());
    // The clean-up task is started by the coordinator in answer to the notification, so the test
    // waits for it before touching the clock.
    ASSERT_TRUE(waitUntil([&] { return world->library.photosImportCoordinator().cleanupTask != nullptr; }));
    EXPECT_EQ(libraryIDs(), QStringList{file.id()});

    // Nine seconds is still inside the grace period, as the cancel message just below confirms.
    advance(std::chrono::seconds(9));
    from = logMark();
    scene.cancelPendingPhotosCleanup();
    EXPECT_EQ(countLines(QStringLiteral("📸 Cancelled Photos cleanup task — re-enabling within grace period"), from), 1);
    // The library lets go of the task at once, but the task itself notices the cancellation later,
    // so its own "data preserved" line is waited for further down.
    EXPECT_EQ(world->library.photosImportCoordinator().cleanupTask, nullptr);
    // What the coordinator fetches once the switch is on is not this test's.
    following.reset();
    // The order is cancel, then enable, so the old clean-up cannot run on after the photo library
    // is on again.
    scene.applyPhotosAuthorization(platform::PhotoAuthorizationStatus::authorized);
    EXPECT_TRUE(photosSwitch());
    EXPECT_TRUE(world->library.isPhotosLibraryEnabled());
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("Cleanup cancelled during grace period -- data preserved")); }));
    // Brings the total to 14 seconds after the switch-off. A clean-up that had survived the
    // cancellation would have had the time to log its completion.
    advance(std::chrono::seconds(5));
    EXPECT_FALSE(logged(QStringLiteral("Completed iCloud disable cleanup task")));

    // With nothing pending, the next turn on says nothing.
    from = logMark();
    scene.cancelPendingPhotosCleanup();
    EXPECT_EQ(countLines(QStringLiteral("Cancelled Photos cleanup task"), from), 0);
}

// With no folder saved, removing the photo items empties the library. The machine must hear of the
// removal before the reset, so the order matters as well as the events.
TEST_F(SceneSourcesTest, ThePhotoLibraryOffWithNoFolderRemovesItsItemsThenResets) {
    world->settings->setBool(sources::PhotosProviderLibraryService::enabledKey, true);
    world->library.setPhotosLibraryEnabled(true);
    setLibrary({photoItem(QStringLiteral("a")), photoItem(QStringLiteral("b"))});
    auto& scene = removalModel();
    const qsizetype from = logMark();
    scene.disablePhotosLibrary();
    // Each list is filtered by event name and then joined, so this comparison proves which events
    // happened but not their order. The log positions below settle that.
    QStringList events = machineEvents(QStringLiteral("folderRemoved"), from) + machineEvents(QStringLiteral("resetRequested"), from);
    EXPECT_EQ(events, (QStringList{QStringLiteral("folderRemoved(removed: 2, remaining: 0)"), QStringLiteral("resetRequested")}));
    const QStringList lines = logMessages().mid(from);
    const auto position = [&lines](const QString& text) {
        // A text that is not found gives lines.size(). A missing folderRemoved therefore fails the
        // comparison, and a missing resetRequested has already failed the event list above.
        return std::find_if(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); }) - lines.begin();
    };
    EXPECT_LT(position(QStringLiteral("+ folderRemoved(")), position(QStringLiteral("+ resetRequested")));
    EXPECT_EQ(countLines(QStringLiteral("🛑 Photo library disabled with no folders remaining - resetting state"), from), 1);
}

TEST_F(SceneSourcesTest, EachAuthorisationStatusEnablesThePhotoLibraryOrSaysWhyNot) {
    using Status = platform::PhotoAuthorizationStatus;
    // Each names the folder really read, by its place.
    const QString place = world->library.photoLibraryFolder().place();
    const QString denied = place + QStringLiteral(" cannot be opened. Check the folder's permissions.");
    const QString unfinished =
        QStringLiteral("Access to ") + place + QStringLiteral(" did not complete. Try again or check the folder's permissions.");
    const QString unknown = QStringLiteral("Access to ") + place +
                            QStringLiteral(" could not be confirmed. Try again after checking the folder's permissions.");
    struct Case {
        // Kept as a plain number so the table can also hold values such as 5, 6 and -1, which must
        // end in the "could not be confirmed" message rather than turn the photo library on.
        int raw;
        QString shown; // empty: the photo library goes on
    };
    const std::vector<Case> cases = {{0, unfinished}, {1, denied}, {2, denied}, {3, {}},
                                     {4, {}},         {5, unknown}, {6, unknown}, {-1, unknown}};
    auto& scene = removalModel();
    int announced = 0;
    // Needs the model to exist already, since model.get() is evaluated here.
    const auto counting = world->notifications.addObserver(library::AppNotification::photosLibrarySettingChanged, nullptr,
                                                           model.get(), [&announced](const Notification&) { ++announced; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        // Each case starts with both states off. Otherwise status 4 would pass merely because
        // status 3 had turned the photo library on.
        world->settings->setBool(sources::PhotosProviderLibraryService::enabledKey, false);
        world->library.setPhotosLibraryEnabled(false);
        // Cleared after the switches are written, so only announcements made from here on are
        // counted.
        announced = 0;
        scene.applyPhotosAuthorization(static_cast<Status>(c.raw));
        turns();
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(photosSwitch());
            EXPECT_TRUE(world->library.isPhotosLibraryEnabled());
            EXPECT_EQ(announced, 1);
            continue;
        }
        EXPECT_FALSE(photosSwitch());
        EXPECT_FALSE(world->library.isPhotosLibraryEnabled());
        EXPECT_EQ(announced, 0);
        EXPECT_EQ(machine().statusMessage(), c.shown);
        // The two steps bracket the three seconds: at 2900 ms the message is still up, at 3100 ms
        // it is gone. Statuses 1 and 2 share a text, so letting it expire also keeps the second
        // from passing on the first one's message.
        advance(std::chrono::milliseconds(2900));
        EXPECT_EQ(machine().statusMessage(), c.shown);
        advance(std::chrono::milliseconds(200));
        EXPECT_NE(machine().statusMessage(), c.shown) << "shown for 3 s";
    }
}
