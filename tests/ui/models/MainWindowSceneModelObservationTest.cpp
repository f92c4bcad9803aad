// The bound scene follows its view mode, folders, library list, search choices and the Photos deletion
// notification with one reaction per main-loop pass; commands are taken once per version; the view
// mode follows the sidebar's rules.
#include "ui/models/SceneModelRig.h"

#include "library/AppNotifications.h"
#include "ui/models/SidebarCountsModel.h"

#include <QSignalSpy>

using namespace glimmerdeck;
using namespace std::chrono_literals;
using library::ViewMode;
using ui::MainWindowCommand;
using ui::MainWindowSceneModel;

namespace {

// The tests below use this key directly on the settings store, both to plant a saved view before a
// model is made and to read back what a sidebar choice wrote.
const QString viewModeSettingKey = QStringLiteral("SelectedViewMode");

class SceneObservationTest : public ui::test::SceneModelRig {};

// Both setViewMode calls happen before settle lets the main loop run, so their reactions are
// merged. The counters are compared with values read after binding, because binding may already
// have moved them; an exact step of one is what tells one merged reaction from two.
TEST_F(SceneObservationTest, TwoViewModeChangesInOneTurnReactOnce) {
    setLibrary({shot(QStringLiteral("a"))});
    auto& scene = boundModel();
    // The startup order gets a made-up entry so that finding it empty at the end proves the
    // reaction cleared it, and not that it was empty from the start.
    scene.gridStore().setStartupOrder({QStringLiteral("x")});
    const qint64 browseVersion = scene.startupBrowseVersion();
    const qint64 generation = scene.pendingFilterUpdateGeneration();

    scene.setViewMode(ViewMode::recent());
    scene.setViewMode(ViewMode::allScreenshots());
    settle();

    EXPECT_EQ(scene.startupBrowseVersion(), browseVersion + 1) << "one invalidation of the preview";
    EXPECT_EQ(scene.pendingFilterUpdateGeneration(), generation + 1) << "one scheduled pass";
    EXPECT_TRUE(scene.gridStore().startupOrder().isEmpty());
}

// The cases run in order on one scene and their effects pile up: a stays hidden and the folder
// stays selected for the later rows. A new row must therefore make a real change from the state
// the earlier rows leave behind, or its reaction may not come.
TEST_F(SceneObservationTest, EachWatchedChangeGetsItsReaction) {
    const auto a = shot(QStringLiteral("a")), b = shot(QStringLiteral("b"));
    setLibrary({a, b});
    auto& scene = boundModel();
    const struct {
        const char* change;
        std::function<void()> make;
        bool refilters;
    } cases[]{
        {"saved folders", [&] { world->folders.setSavedFolders({QUrl::fromLocalFile(shots)}); }, false},
        {"selected folder", [&] { world->folders.setSelectedFolder(QUrl::fromLocalFile(shots)); }, true},
        {"hidden", [&] { scene.searchViewModel().updateHiddenStatus(a.id(), true); }, true},
        {"duplicates shown", [&] { scene.searchViewModel().setShowDuplicateResults(true); }, true},
        {"hidden shown", [&] { scene.searchViewModel().setShowHiddenResults(true); }, true},
        {"duplicate signatures",
         [&] { world->notifications.post(QStringLiteral("SearchDuplicateSignatureCacheDidChange")); }, true},
        {"library list", [&] { setLibrary({a}); }, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.change);
        const qint64 generation = scene.pendingFilterUpdateGeneration();
        entry.make();
        settle();
        // This asks only whether the generation rose, not by how much, so a change that schedules
        // more than one pass still counts as refiltered.
        EXPECT_EQ(scene.pendingFilterUpdateGeneration() > generation, entry.refilters);
    }
    // The last row left only a in the library, so the folder's count has followed the list down
    // from two files to one, although the folder itself was saved in the first row.
    EXPECT_EQ(scene.sidebarCounts().folderAssetCounts().value(QUrl::fromLocalFile(shots)), 1);
}

TEST_F(SceneObservationTest, ALibraryChangeReachesSearchTablesAndCountsBeforeItsPass) {
    const auto a = shot(QStringLiteral("a")), b = shot(QStringLiteral("b"));
    setLibrary({a});
    auto& scene = boundModel();
    scene.setViewMode(ViewMode::recent());
    settle();
    // The spy is attached after the Recent view has settled on one screenshot, so it hears only
    // what the later lists cause.
    QSignalSpy counts(&scene, &MainWindowSceneModel::scopedBaseAssetCountChanged);

    setLibrary({a, b});
    settle();

    EXPECT_TRUE(scene.gridStore().assetByID().contains(b.id()));
    // The engine finds the change on the pool, beside the pass: its tables take it up in their own time.
    EXPECT_TRUE(glimmerdeck::test::waitUntil([&] { return scene.searchEngine().corpusIndex().currentAssets().contains(b); }));
    EXPECT_EQ(scene.sidebarCounts().totalAssetsCount(), 2);
    // Going from one screenshot to two is announced once, even though the search tables, the
    // sidebar counts and the grid all take up the same change.
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(gridIDs(), (QStringList{a.id(), b.id()}));

    // The same count after a change: no announcement.
    setLibrary({b, a});
    // The reordered list is a real library change, but it still holds two screenshots, so the
    // signal count stays at the one from before.
    settle();
    EXPECT_EQ(counts.count(), 1);
}

// The two changes are made without a settle between them, which is what puts both reactions in the
// same turn. The test then checks that neither result is lost: the grid and the total show the new
// list of two, and the Photos count shows 5.
TEST_F(SceneObservationTest, ACountsRefreshThatReplacesALibraryFollowEndsWithTheNewListShownAndCounted) {
    const auto a = shot(QStringLiteral("a")), b = shot(QStringLiteral("b"));
    setLibrary({a});
    auto& scene = boundModel();
    settle();
    const qint64 generation = scene.pendingFilterUpdateGeneration();

    // Both reactions run on the next turn: the library's follow first, then the counts' refresh.
    setLibrary({a, b});
    world->library.setPhotosLibraryCount(5);
    settle();

    EXPECT_GT(scene.pendingFilterUpdateGeneration(), generation);
    EXPECT_EQ(gridIDs(), (QStringList{a.id(), b.id()}));
    EXPECT_EQ(scene.sidebarCounts().totalAssetsCount(), 2);
    EXPECT_EQ(scene.sidebarCounts().photosLibraryCount(), 5);
}

TEST_F(SceneObservationTest, APhotosDeletionRefreshesTheSidebarAndDropsThePreview) {
    auto& scene = boundModel();
    scene.setStartupBrowseInProgress(true);
    // An empty preview is enough here, since the test asks only whether the scene still holds one.
    scene.setStartupBrowsePreview(sources::StartupBrowsePreview());
    const QUuid generation = scene.startupBrowseGeneration();
    // This count is set and settled before the notification, so the value checked at the end has
    // to survive the refresh that the deletion sets off.
    world->library.setPhotosLibraryCount(3);
    settle();

    world->notifications.post(library::AppNotification::photosLibraryScreenshotsDeleted);
    settle();

    EXPECT_TRUE(logMessages().contains(QStringLiteral("Photos deleted - refreshing sidebar counts")));
    EXPECT_NE(scene.startupBrowseGeneration(), generation);
    EXPECT_FALSE(scene.startupBrowsePreview().has_value());
    EXPECT_EQ(scene.sidebarCounts().photosLibraryCount(), 3);
}

TEST_F(SceneObservationTest, AReleasedModelIgnoresWhatWasPending) {
    setLibrary({shot(QStringLiteral("a"))});
    boundModel();
    setLibrary({shot(QStringLiteral("b"))}); // its reaction is queued
    // The model goes away while its reaction to the second list is still queued; that reaction
    // must not touch the destroyed object when the loop runs.
    model.reset();
    world->notifications.post(library::AppNotification::photosLibraryScreenshotsDeleted);
    turns();
    // The search engine belongs to the world, not to the model, so it can still be inspected here.
    // A size of zero means that neither list reached its tables.
    EXPECT_EQ(world->windowSearch.engine->corpusIndex().currentAssets().size(), 0u);
    EXPECT_FALSE(logMessages().contains(QStringLiteral("Photos deleted - refreshing sidebar counts")));
}

TEST_F(SceneObservationTest, BindingTwiceObservesOnce) {
    setLibrary({shot(QStringLiteral("a"))});
    auto& scene = boundModel();
    scene.bindScene();
    const qint64 generation = scene.pendingFilterUpdateGeneration();
    world->folders.setSelectedFolder(QUrl::fromLocalFile(shots));
    settle();
    // An exact step of one, where a plain rise would not show whether the second bind had added
    // another reaction.
    EXPECT_EQ(scene.pendingFilterUpdateGeneration(), generation + 1);
}

TEST_F(SceneObservationTest, HidingAfterBindDropsThePreviewAndRefilters) {
    const auto a = shot(QStringLiteral("a"));
    setLibrary({a});
    auto& scene = boundModel();
    const qint64 browseVersion = scene.startupBrowseVersion();
    scene.searchViewModel().updateHiddenStatus(a.id(), true);
    settle();
    EXPECT_GE(scene.startupBrowseVersion(), browseVersion + 1);
    // The only screenshot is now hidden, and hidden results are not shown unless asked for, so the
    // grid ends up empty.
    EXPECT_TRUE(gridIDs().isEmpty());
}

TEST_F(SceneObservationTest, UnbindingCancelsTheSceneTasksAndKeepsTheSearchToResume) {
    const auto a = shot(QStringLiteral("a"));
    setLibrary({a});
    auto& scene = boundModel();
    scene.searchViewModel().updateHiddenStatus(a.id(), true); // a ranked pass is scheduled
    // The handle is kept before unbinding because the scene drops its own pointer to the task;
    // without this copy the cancellation could not be checked.
    const auto pass = scene.pendingFilterUpdateTask();
    ASSERT_NE(pass, nullptr);
    const auto cleanup = TaskHandle::start([](CancellationToken token) -> QCoro::Task<> {
        while (!token.isCancelled()) {
            auto turn = runOn(Executor::mainThread(), [] {});
            co_await std::move(turn);
        }
    });
    scene.trackFolderRemovalCleanup(QUuid::createUuid(), cleanup);
    scene.beginInitialGridHold();
    const qint64 generation = scene.pendingFilterUpdateGeneration();

    scene.unbindScene();

    EXPECT_TRUE(pass->isCancelled());
    EXPECT_TRUE(cleanup->isCancelled());
    EXPECT_TRUE(scene.folderRemovalCleanupTasks().isEmpty());
    EXPECT_EQ(scene.pendingFilterUpdateTask(), nullptr);
    // Unbinding advances the generation as well as cancelling the pass, so a number taken before
    // it no longer matches the current one.
    EXPECT_EQ(scene.pendingFilterUpdateGeneration(), generation + 1);
    EXPECT_EQ(scene.gridStore().initialPublishState(), ui::AssetGridStore::InitialPublishState::notStarted);
    settle();
    // The clock moves on after the hold was withdrawn, and the log must show no watchdog release
    // for it.
    advance(5s);
    EXPECT_FALSE(logMessages().contains(QStringLiteral("Warm-start grid hold hit the watchdog timeout — releasing")));
}

TEST_F(SceneObservationTest, EachCommandVersionIsTakenOnceAndOnlyTheLatestCounts) {
    world->router.publish(MainWindowCommand::refreshVisibleScreenshots()); // before the window first shows
    auto& scene = makeModel();
    EXPECT_EQ(scene.takePendingMainWindowCommand(), MainWindowCommand::refreshVisibleScreenshots());
    EXPECT_EQ(scene.takePendingMainWindowCommand(), std::nullopt);

    world->router.publish(MainWindowCommand::cancelCurrentContext());
    world->router.publish(MainWindowCommand::openScreenshot(QStringLiteral("photos://X")));
    EXPECT_EQ(scene.takePendingMainWindowCommand(), MainWindowCommand::openScreenshot(QStringLiteral("photos://X")));
    // Three commands have been published by now, so taking the latest marks version 3 as handled.
    // The cancel command, version 2, is passed over and does not turn up on the next take.
    EXPECT_EQ(scene.lastHandledMainWindowCommandVersion(), 3u);
    EXPECT_EQ(scene.takePendingMainWindowCommand(), std::nullopt);

    // The same command again is a new command.
    world->router.publish(MainWindowCommand::openScreenshot(QStringLiteral("photos://X")));
    // Commands are told apart by version and not by content, so an equal command published later
    // is delivered again.
    EXPECT_EQ(scene.takePendingMainWindowCommand(), MainWindowCommand::openScreenshot(QStringLiteral("photos://X")));
}

TEST_F(SceneObservationTest, TheSidebarChoiceFollowsItsToggleRules) {
    const QUrl shown = QUrl::fromLocalFile(shots);
    // A sibling folder whose path begins with the whole path of the first one, so comparing the
    // two by prefix would wrongly take them for the same folder.
    const QUrl other = QUrl::fromLocalFile(shots + QStringLiteral(" 2"));
    // Choosing what is already active switches back to All Screenshots, except for All Screenshots
    // and Recent, which stay put. For a folder the selection decides and not the view: with Recent
    // showing and the folder still selected, choosing that folder clears the selection. Choosing
    // another folder changes the view but leaves the selected folder and the saved setting alone.
    const struct {
        const char* name;
        ViewMode before;
        std::optional<QUrl> selectedBefore;
        ViewMode chosen;
        ViewMode after;
        std::optional<QUrl> selectedAfter;
        std::optional<QString> saved; // what "SelectedViewMode" holds afterwards; none: left alone
    } cases[]{
        {"the shown Photos library again", ViewMode::photosLibrary(), {}, ViewMode::photosLibrary(),
         ViewMode::allScreenshots(), {}, QStringLiteral("allScreenshots")},
        {"the Photos library", ViewMode::recent(), {}, ViewMode::photosLibrary(), ViewMode::photosLibrary(), {},
         QStringLiteral("photosLibrary")},
        {"the shown folder again", ViewMode::folder(shown), shown, ViewMode::folder(shown), ViewMode::allScreenshots(), {},
         QStringLiteral("allScreenshots")},
        {"the selected folder while another view shows", ViewMode::recent(), shown, ViewMode::folder(shown),
         ViewMode::allScreenshots(), {}, QStringLiteral("allScreenshots")},
        {"another folder", ViewMode::folder(shown), shown, ViewMode::folder(other), ViewMode::folder(other), shown,
         std::nullopt},
        {"the shown All Screenshots again", ViewMode::allScreenshots(), {}, ViewMode::allScreenshots(),
         ViewMode::allScreenshots(), {}, std::nullopt},
        {"the shown Recent again", ViewMode::recent(), {}, ViewMode::recent(), ViewMode::recent(), {}, std::nullopt},
        {"Recent", ViewMode::allScreenshots(), {}, ViewMode::recent(), ViewMode::recent(), {}, QStringLiteral("recent")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto& scene = makeModel();
        scene.setViewMode(entry.before);
        world->folders.setSelectedFolder(entry.selectedBefore);
        // The world is shared by all rows, so the key is removed once the starting state is in
        // place. Otherwise the row for another folder, which expects no key, would find the
        // allScreenshots value saved by the row before it.
        world->settings->remove(viewModeSettingKey);

        scene.selectViewMode(entry.chosen);

        EXPECT_EQ(scene.viewMode(), entry.after);
        EXPECT_EQ(world->folders.selectedFolder(), entry.selectedAfter);
        if (entry.saved) EXPECT_EQ(world->settings->stringValue(viewModeSettingKey), *entry.saved);
        else EXPECT_FALSE(world->settings->contains(viewModeSettingKey));
    }
}

// The fallback needs a library that has screenshots but none from Photos. An empty list keeps the
// Photos view, and a single Photos item beside a file is enough to keep it too.
TEST_F(SceneObservationTest, APhotosViewWithOnlyFilesFallsBackToAllScreenshotsAtLaunch) {
    const library::ScreenshotSource photo(library::PhotosAsset{QStringLiteral("P1"), world->rig.clock->wallNow(), 1, 1});
    const struct {
        const char* name;
        QList<library::ScreenshotSource> library;
        ViewMode after;
    } cases[]{
        {"files only", {shot(QStringLiteral("a"))}, ViewMode::allScreenshots()},
        {"empty", {}, ViewMode::photosLibrary()},
        {"a Photos item", {shot(QStringLiteral("b")), photo}, ViewMode::photosLibrary()},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        setLibrary(entry.library);
        // The saved view is planted before the model is made, because the model takes its starting
        // view from this setting.
        world->settings->setString(viewModeSettingKey, QStringLiteral("photosLibrary"));
        auto& scene = makeModel();
        scene.applyStartupViewFallback();
        EXPECT_EQ(scene.viewMode(), entry.after);
        // The value is read through a second world opened on the same root, so it has to have
        // reached storage and not only the settings object the model uses.
        EXPECT_EQ(ui::test::SceneWorld(root()).settings->stringValue(viewModeSettingKey),
                  entry.after == ViewMode::allScreenshots() ? QStringLiteral("allScreenshots") : QStringLiteral("photosLibrary"));
    }
}

TEST_F(SceneObservationTest, EachTabIsPreparedOncePerScene) {
    const auto a = shot(QStringLiteral("a"));
    setLibrary({a});
    world->library.setSavedFolders({QUrl::fromLocalFile(shots)});
    auto& scene = makeModel();
    QSignalSpy all(&scene, &MainWindowSceneModel::isAllScreenshotsTabInitializedChanged);
    QSignalSpy recent(&scene, &MainWindowSceneModel::isRecentTabInitializedChanged);

    scene.initializeTab(ViewMode::allScreenshots());
    settle();
    EXPECT_TRUE(scene.isAllScreenshotsTabInitialized());
    EXPECT_EQ(idsOf(scene.allScreenshotsCache()), QStringList{a.id()});
    EXPECT_EQ(scene.lastKnownFolderCount(), 1);
    EXPECT_EQ(gridIDs(), QStringList{a.id()});

    // The library grows to two screenshots before the tab is initialized again, so a second
    // preparation would show up as b in the cache.
    setLibrary({a, shot(QStringLiteral("b"))});
    scene.initializeTab(ViewMode::allScreenshots());
    scene.initializeTab(ViewMode::recent());
    scene.initializeTab(ViewMode::recent());
    EXPECT_EQ(idsOf(scene.allScreenshotsCache()), QStringList{a.id()}) << "prepared once";
    EXPECT_EQ(all.count(), 1);
    // Recent was initialized twice in a row, yet its flag changed, and was announced, only the
    // first time.
    EXPECT_EQ(recent.count(), 1);
    EXPECT_TRUE(scene.isRecentTabInitialized());
}

} // namespace
