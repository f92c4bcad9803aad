// What the grid shows: the filter passes over the view's base screenshots, their coalescing and
// staleness, the warm-start hold and its watchdog, the scope counts and the displayed assets.
#include "ui/models/SceneModelRig.h"

#include "support/TestImages.h"

#include <QSignalSpy>

using namespace glimmerdeck;
using namespace std::chrono_literals;
using library::ViewMode;
using ui::AssetGridStore;
using State = AssetGridStore::InitialPublishState;

namespace {

// The suite adds nothing to the rig, which supplies the library, the bound model, the clock and
// the log the tests below use without declaring them. A test starts with its own library and
// publication count, so an expected version of 1 means one publication since the test began.
class SceneGridTest : public ui::test::SceneModelRig {};

TEST_F(SceneGridTest, AnUnfilteredBrowsePublishesTheBaseWithoutARankedPass) {
    const QList<library::ScreenshotSource> library{shot(QStringLiteral("a")), shot(QStringLiteral("b")),
                                                   shot(QStringLiteral("c"))};
    setLibrary(library);
    auto& scene = boundModel();
    // A ranking with non-zero counts is planted first. The zeros expected after the pass then show
    // that the unfiltered publication cleared them, not merely that nothing had ever set them.
    search::WindowSearchResult earlier;
    earlier.status = search::WindowSearchResult::Status::ranked;
    earlier.hiddenMatchCount = 2;
    earlier.collapsedDuplicateCount = 3;
    ASSERT_TRUE(scene.searchViewModel().takeRanking(earlier));

    scene.scheduleFilterUpdate(true);
    settle();

    EXPECT_EQ(gridIDs(), idsOf(library));
    EXPECT_EQ(scene.rankedFilterPassCount(), 0u);
    EXPECT_EQ(scene.searchViewModel().hiddenAssetCount(), 0);
    EXPECT_EQ(scene.searchViewModel().duplicateAssetCount(), 0);
    // A ranking was accepted above, yet none counts as shown once the base has gone to the grid
    // directly.
    EXPECT_EQ(scene.searchViewModel().search().shownWave(), nullptr);
}

TEST_F(SceneGridTest, HiddenScreenshotsLeaveTheGridInBaseOrderThroughARankedPass) {
    const auto a = shot(QStringLiteral("a")), b = shot(QStringLiteral("b")), c = shot(QStringLiteral("c"));
    setLibrary({a, b, c});
    auto& scene = boundModel();
    // The hidden id is what turns this pass into a ranked one: the test above schedules over a
    // like library without one and counts no ranked pass.
    scene.searchViewModel().updateHiddenStatus(b.id(), true);

    scene.scheduleFilterUpdate(true);
    settle();

    EXPECT_EQ(gridIDs(), (QStringList{a.id(), c.id()}));
    EXPECT_EQ(scene.rankedFilterPassCount(), 1u);
    EXPECT_EQ(scene.searchViewModel().rankedIDs(), (QStringList{a.id(), c.id()}));
    ASSERT_NE(scene.searchViewModel().search().shownWave(), nullptr);
    // The scope keeps the whole base the ranking ran over, the hidden b included, while the ranked
    // ids hold what was left: three ids in, two out.
    EXPECT_EQ(scene.searchViewModel().search().shownWave()->scopeIDs, (QStringList{a.id(), b.id(), c.id()}));
}

TEST_F(SceneGridTest, TriggersOfOneTurnGiveOnePass) {
    const auto a = shot(QStringLiteral("a")), b = shot(QStringLiteral("b"));
    setLibrary({a, b});
    auto& scene = boundModel();
    scene.searchViewModel().updateHiddenStatus(a.id(), true);

    // No event loop turn runs between the three calls, so they fall into one pass. The pass count
    // and the grid version are both checked, as one ranking could still be published more than
    // once.
    scene.scheduleFilterUpdate(true);
    scene.scheduleFilterUpdate(true);
    scene.scheduleFilterUpdate(true);
    settle();

    EXPECT_EQ(scene.rankedFilterPassCount(), 1u);
    EXPECT_EQ(scene.gridStore().filteredAssetsVersion(), 1);
    EXPECT_EQ(gridIDs(), QStringList{b.id()});
}

TEST_F(SceneGridTest, APassOvertakenWhileItRanksLeavesTheGridToTheNewerPass) {
    const auto a = shot(QStringLiteral("a")), b = shot(QStringLiteral("b")), c = shot(QStringLiteral("c"));
    setLibrary({a, b, c});
    auto& scene = boundModel();
    scene.searchViewModel().updateHiddenStatus(b.id(), true);
    {
        // The blocker holds the pool until the end of its block, so the first ranking cannot
        // finish before the second pass is scheduled. That is why settle stands after the block:
        // inside it, neither ranking could complete.
        ui::test::PoolBlocker pool;
        scene.scheduleFilterUpdate(false);
        turns(); // the first pass waits for the pool with its ranking
        ASSERT_NE(scene.pendingFilterUpdateTask(), nullptr);
        // The two passes would give different grids: the first, with only b hidden, leaves a and
        // c, and the second leaves a alone.
        scene.searchViewModel().updateHiddenStatus(c.id(), true);
        scene.scheduleFilterUpdate(false);
        turns();
    }
    settle();

    EXPECT_EQ(gridIDs(), QStringList{a.id()});
    // The ids alone would also be right if the older pass had published first and been replaced;
    // the version would then be 2.
    EXPECT_EQ(scene.gridStore().filteredAssetsVersion(), 1) << "only the newer pass published";
}

// The ids of a ranking are taken before the grid has looked them up: a pass scheduled in between must
// not find that ranking already shown.
TEST_F(SceneGridTest, ARankingOvertakenBeforeTheGridShowsItIsRankedAgain) {
    const auto a = shot(QStringLiteral("a")), b = shot(QStringLiteral("b")), c = shot(QStringLiteral("c"));
    setLibrary({a, b, c});
    auto& scene = boundModel();
    // The first pass ends before the handler below is connected, so the handler can fire only for
    // the ranking that hides b, and the grid has an older list of three to be stuck on.
    scene.scheduleFilterUpdate(true);
    settle();
    ASSERT_EQ(gridIDs(), (QStringList{a.id(), b.id(), c.id()}));
    bool overtaken = false;
    QObject::connect(&scene.searchViewModel(), &ui::SearchViewModel::rankedIDsChanged, &scene, [&] {
        // The exchange sets the flag before scheduling and returns its old value, so just the
        // first change of the ids schedules another pass. Without it, each new ranking that
        // changed the ids could set off the next.
        if (std::exchange(overtaken, true)) return;
        scene.scheduleFilterUpdate(false);
    });

    scene.searchViewModel().updateHiddenStatus(b.id(), true);
    settle();

    ASSERT_TRUE(overtaken);
    // One pass is the overtaken ranking and at least one more is its repeat. Had the new pass
    // taken the first ranking as already shown, the count would have stayed at 1.
    EXPECT_GE(scene.rankedFilterPassCount(), 2u);
    EXPECT_EQ(gridIDs(), (QStringList{a.id(), c.id()}));
    ASSERT_NE(scene.searchViewModel().search().shownWave(), nullptr);
}

TEST_F(SceneGridTest, AnEqualSearchStateOverTheSameBaseIsNotRankedAgain) {
    const auto a = shot(QStringLiteral("a")), b = shot(QStringLiteral("b")), c = shot(QStringLiteral("c"));
    setLibrary({a, b, c});
    auto& scene = boundModel();
    scene.searchViewModel().updateHiddenStatus(a.id(), true);
    scene.scheduleFilterUpdate(true);
    settle();
    ASSERT_EQ(scene.rankedFilterPassCount(), 1u);

    // Neither the search state nor the base has changed since the last pass, so the request ends
    // without a ranking and the count stays at 1.
    scene.scheduleFilterUpdate(true);
    settle();
    EXPECT_EQ(scene.rankedFilterPassCount(), 1u);

    // A renamed file is a new id in the base: the pass the library change schedules runs.
    const auto renamed = shot(QStringLiteral("c renamed"));
    // The base still has three elements and a is still hidden; only one id differs. A comparison
    // by size would miss this change.
    setLibrary({a, b, renamed});
    settle();
    // Passes the change sets off before its look-up tables are in run again once they are.
    EXPECT_GE(scene.rankedFilterPassCount(), 2u);
    EXPECT_EQ(gridIDs(), (QStringList{b.id(), renamed.id()}));
}

TEST_F(SceneGridTest, APassHeldByTheWarmStartRunsOnceMoreAfterTheRelease) {
    const auto a = shot(QStringLiteral("a")), b = shot(QStringLiteral("b")), c = shot(QStringLiteral("c"));
    setLibrary({a, b, c});
    auto& scene = boundModel();
    scene.searchViewModel().updateHiddenStatus(b.id(), true);
    // The hold begins before the pass is scheduled, so the pass ranks but its publication is put
    // off: the count reaches 1 while the grid stays empty.
    scene.beginInitialGridHold();

    scene.scheduleFilterUpdate(true);
    settle();
    EXPECT_EQ(scene.rankedFilterPassCount(), 1u);
    EXPECT_EQ(scene.gridStore().initialPublishState(), State::holdingWithDeferredPublish);
    EXPECT_TRUE(gridIDs().isEmpty());
    EXPECT_EQ(scene.searchViewModel().search().shownWave(), nullptr) << "a held pass is not the ranking shown";

    // The release does not publish the result that was held back; it has the pass run again, which
    // takes the count from 1 to 2.
    scene.releaseInitialGridHold();
    settle();
    EXPECT_EQ(scene.rankedFilterPassCount(), 2u);
    EXPECT_EQ(gridIDs(), (QStringList{a.id(), c.id()}));
    EXPECT_EQ(scene.gridStore().initialPublishState(), State::completed);
    // The logged number is the size of the base, 3, not the two screenshots left in the grid once
    // b is hidden.
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Warm-start grid hold released: publishing 3 assets in one pass")));

    // The hold's watchdog went with the release.
    advance(5s);
    EXPECT_EQ(scene.rankedFilterPassCount(), 2u);
    EXPECT_FALSE(logMessages().contains(QStringLiteral("Warm-start grid hold hit the watchdog timeout — releasing")));
}

TEST_F(SceneGridTest, AHoldNobodyReleasesEndsAfterFourSeconds) {
    const auto a = shot(QStringLiteral("a")), b = shot(QStringLiteral("b"));
    setLibrary({a, b});
    auto& scene = boundModel();
    scene.beginInitialGridHold();
    scene.scheduleFilterUpdate(false);
    settle();
    EXPECT_EQ(scene.gridStore().initialPublishState(), State::holdingWithDeferredPublish);

    // The limit is tested from both sides: at 3999 ms the hold still stands, and the next
    // millisecond ends it.
    advance(4s - 1ms);
    EXPECT_EQ(scene.gridStore().initialPublishState(), State::holdingWithDeferredPublish);
    EXPECT_TRUE(gridIDs().isEmpty());

    advance(1ms);
    // The timeout only ends the hold; the pass that fills the grid still has to run, hence the
    // settle before the ids are read.
    settle();
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Warm-start grid hold hit the watchdog timeout — releasing")));
    EXPECT_EQ(gridIDs(), (QStringList{a.id(), b.id()}));
    EXPECT_EQ(scene.gridStore().initialPublishState(), State::completed);
}

TEST_F(SceneGridTest, AHoldReleasedBeforeAnyPublicationPublishesNothing) {
    setLibrary({shot(QStringLiteral("a"))});
    auto& scene = boundModel();
    scene.beginInitialGridHold();
    // No pass was scheduled during the hold, so there is no deferred publication to make up for.
    // The state goes back to notStarted rather than to completed, and the grid version stays at 0.
    scene.releaseInitialGridHold();
    settle();
    EXPECT_EQ(scene.gridStore().initialPublishState(), State::notStarted);
    EXPECT_EQ(scene.gridStore().filteredAssetsVersion(), 0);
    // The messages are joined because contains on a list matches whole entries only; on the joined
    // text the shared beginning catches both the release line and the timeout line.
    EXPECT_FALSE(logMessages().join('\n').contains(QStringLiteral("Warm-start grid hold")));
}

TEST_F(SceneGridTest, TheGridKeepsTheHandOffSetUntilItsFirstPublicationCompletes) {
    const auto a = shot(QStringLiteral("a")), b = shot(QStringLiteral("b"));
    setLibrary({a, b});
    auto& scene = boundModel();
    QSignalSpy displayed(&scene, &ui::MainWindowSceneModel::displayedAssetsChanged);
    // The hand-off set holds b alone while the library has a and b, so the displayed ids tell
    // which of the two sources is being shown.
    scene.setStartupBrowseHandoffAssets(ui::test::libraryOf(QList{b}));
    scene.beginInitialGridHold();
    scene.scheduleFilterUpdate(false);
    settle();
    EXPECT_EQ(idsOf(scene.displayedAssets()), QStringList{b.id()});
    const qint64 heldVersion = scene.displayedAssetsVersion();

    scene.releaseInitialGridHold();
    settle();
    EXPECT_EQ(idsOf(scene.displayedAssets()), (QStringList{a.id(), b.id()}));
    // The version is compared with the one read during the hold, not with a fixed number: what
    // counts is that readers can notice the change of source.
    EXPECT_NE(scene.displayedAssetsVersion(), heldVersion);
    EXPECT_GT(displayed.count(), 0);
}

// The library keeps one element per screenshot, so the grid's ids are unique.
TEST_F(SceneGridTest, TwoStatesOfOneFileShowAsOne) {
    const QString file = QDir(shots).filePath(QStringLiteral("edited.png"));
    const QDateTime created = world->rig.clock->wallNow().addDays(-2);
    // Both states have the file's path as their id and differ only in size and last date, 100
    // against 180 and 60 seconds apart.
    const library::ScreenshotSource before = library::CustomAsset(file, QUrl::fromLocalFile(file), created, 100, created);
    const library::ScreenshotSource after =
        library::CustomAsset(file, QUrl::fromLocalFile(file), created, 180, created.addSecs(60));
    const auto other = shot(QStringLiteral("other"));
    setLibrary({after, other, before});
    auto& scene = boundModel();

    scene.scheduleFilterUpdate(true);
    settle();

    ASSERT_EQ(gridIDs(), (QStringList{file, other.id()}));
    // The ids cannot tell the two states apart, so the whole element is compared: the survivor is
    // the later state, which is also listed first.
    EXPECT_EQ(*scene.gridStore().filteredAssets().begin(), after);
}

TEST_F(SceneGridTest, ScopeCountsFollowTheViewMode) {
    // The second folder's path begins with the whole of the first one's. Matching by bare text
    // prefix would count c in both folders and give 3 for the first instead of 2.
    const QString shots2 = shots + QStringLiteral(" 2");
    QDir().mkpath(shots2);
    // The folder count takes in subfolders: a and sub/b make the 2 expected for the first folder.
    // The recent count of 3 is a, c and the Photos element, without the screenshot made with 30.
    setLibrary({shot(QStringLiteral("a"), {}, 1), shot(QStringLiteral("sub/b"), {}, 30), shot(QStringLiteral("c"), {}, 2, shots2),
                library::ScreenshotSource(library::PhotosAsset{QStringLiteral("P1"), world->rig.clock->wallNow(), 1, 1})});
    // The base holds one Photos element but the library reports 7. The Photos row expects 7, so
    // that scope uses the reported count, while the row for all screenshots counts the 4 elements
    // of the base.
    world->library.setPhotosLibraryCount(7);
    auto& scene = boundModel();
    const struct {
        ViewMode mode;
        qint64 scoped;
        qint64 shown;
    } cases[]{
        {ViewMode::allScreenshots(), 4, 4},
        {ViewMode::photosLibrary(), 7, 7},
        {ViewMode::recent(), 3, 3},
        {ViewMode::folder(QUrl::fromLocalFile(shots)), 2, 2},
        {ViewMode::folder(QUrl::fromLocalFile(shots2)), 1, 1},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.mode.folderURL.toString().toStdString() + " " + std::to_string(int(entry.mode.kind)));
        scene.setViewMode(entry.mode);
        // Nothing settles between the mode change and these reads, so the counts have to be up to
        // date as soon as setViewMode returns.
        EXPECT_EQ(scene.scopedBaseAssetCount(), entry.scoped);
        EXPECT_EQ(scene.currentScopeAssetCount(), entry.shown);
    }
}

TEST_F(SceneGridTest, SettingTheShownViewModeAgainAnnouncesNothingButRecountsTheScope) {
    setLibrary({shot(QStringLiteral("a"))});
    auto& scene = makeModel();
    scene.setViewMode(ViewMode::recent());
    ASSERT_EQ(scene.scopedBaseAssetCount(), 1);
    // The spy starts after the first switch to recent, so that change is not counted.
    QSignalSpy modeChanges(&scene, &ui::MainWindowSceneModel::viewModeChanged);
    setLibrary({shot(QStringLiteral("a")), shot(QStringLiteral("b"))}); // not observed: the scene is not bound

    scene.setViewMode(ViewMode::recent());

    EXPECT_EQ(modeChanges.count(), 0);
    // The count moves from 1 to 2 although the mode stayed equal, so an early return for an equal
    // mode must still come after the recount.
    EXPECT_EQ(scene.scopedBaseAssetCount(), 2);
}

} // namespace

namespace {

// The window's whole road: the launch loads the saved folder's files, a submitted search runs the
// engine's staged search over their stored texts, and its publications re-rank the grid.
TEST_F(SceneGridTest, ASubmittedSearchRanksTheLaunchedGridFromTheStoredTexts) {
    const QStringList ids = writeInvoiceShots();
    // The launch must succeed before the model is dereferenced on the next line.
    ASSERT_TRUE(launchOverShots(3));
    auto& scene = *model;

    scene.searchViewModel().submitSearch(QStringLiteral("invoice"));
    // The grid follows the first stage's publication; the query is presented once the search has run
    // its stages, which on a loaded machine can come after the grid has been ranked.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] {
        // Each poll runs the main thread's pending turns, since the wait itself holds this thread
        // and the grid's passes need those turns to move on.
        turns();
        return gridIDs().size() == 2 && scene.searchViewModel().presentedQuery() == QStringLiteral("invoice");
    })) << gridIDs().join(' ').toStdString() << " for \"" << scene.searchViewModel().presentedQuery().toStdString() << '"';
    const QStringList found = gridIDs();
    // The ids are compared as sets: the test fixes which two of the three screenshots match, not
    // how they rank against each other.
    EXPECT_EQ(QSet<QString>(found.begin(), found.end()), (QSet<QString>{ids[0], ids[2]}));

    // Submitting an empty text ends the search, and the grid goes from the two matches back to all
    // three screenshots.
    scene.searchViewModel().submitSearch(QString());
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] {
        turns();
        return gridIDs().size() == 3;
    }));
}

} // namespace
