// A window's launch over the real session, library and state machine, with the sources started as the
// launch coordinator starts them: the saved folders' screenshots reach processing once the library is
// loaded; a launch abandoned while the library loads runs none of the window's follow-up steps, while
// the library still hands over what it loaded. While the library loads the window shows its startup
// browse (a saved first page or a live one), which goes stale with the window's look, is checked again
// before it opens a screenshot and hands its order to the first live grid. Screenshots asked for by id
// open at once, or after a rescan.
#include "support/ui/SceneWorld.h"

#include "core/AsyncKit.h"
#include "logging/LogPrivacyRedactor.h"
#include "search/SearchEngine.h"
#include "sources/StartupPresentationSnapshot.h"
#include "support/TestImages.h"
#include "support/ui/OnePictureCache.h"
#include "ui/models/AssetGridStore.h"
#include "ui/models/DetailSheetManager.h"
#include "ui/search/SearchViewModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace glimmerdeck;
using processing::test::pumpUntil;
using ui::test::SceneWorld;

namespace {

class SceneLaunchTest : public processing::test::ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        for (const char* file : {"folders/shots/a1.png", "folders/shots/a2.png"}) {
            const QString target = path(QString::fromLatin1(file));
            QDir().mkpath(QFileInfo(target).path());
            test::writeImage(test::twoToneImage(4, 4), target);
        }
        // The library lists newest first: a2 is made again until it is born after a1.
        const QString a2 = path(QStringLiteral("folders/shots/a2.png"));
        for (int attempt = 0; attempt < 100'000 && !(sources::ScreenshotLibrary::fileCreationDate(QUrl::fromLocalFile(a2)) >
                                                    sources::ScreenshotLibrary::fileCreationDate(QUrl::fromLocalFile(
                                                        path(QStringLiteral("folders/shots/a1.png")))));
             ++attempt) {
            QFile::remove(a2);
            test::writeImage(test::twoToneImage(4, 4), a2);
        }
        makeWorld(QStringLiteral("world"));
    }
    void TearDown() override {
        launch.reset();
        model.reset();
        world.reset();
        ProcessingLogTest::TearDown();
    }

    // A fresh app in its own folder (or the same app started again, for a folder used before).
    void makeWorld(const QString& name, bool startupBrowse = false) {
        launch.reset();
        model.reset();
        world.reset();
        QDir().mkpath(path(name));
        world = std::make_unique<SceneWorld>(path(name), SceneWorld::LibraryAdjustment{}, startupBrowse);
        world->save({shots()});
        world->session.startSourcesIfNeeded();
        auto dependencies = world->sceneDependencies();
        dependencies.postScreenshotOpeningFailed = [this](const QString& body) { openingFailures.append(body); };
        dependencies.thumbnails = pictures;
        model = std::make_unique<ui::MainWindowSceneModel>(world->session, dependencies);
    }

    // The launch with its scan held: the window is in its startup browse until finishLaunch.
    void startHeldLaunch() {
        world->scanGate = std::make_shared<test::TestGate>();
        model->bindScene();
        launch = TaskHandle::start([scene = model.get()](CancellationToken token) { return scene->launchScene(true, token); });
        ASSERT_TRUE(pumpUntil([this] { return world->scanGate->waiterCount() == 1; }));
    }
    void finishLaunch() {
        world->scanGate->open();
        ASSERT_TRUE(pumpUntil([this] { return launch->isFinished(); }));
        processing::test::runMainThreadTurns();
        ASSERT_TRUE(pumpUntil([this] { return !model->isFollowingLibraryList() && !model->pendingFilterUpdateTask(); }));
    }
    void launchNow() {
        model->bindScene();
        blockingWait(model->launchScene(true));
        ASSERT_TRUE(pumpUntil([this] { return !model->isFollowingLibraryList() && !model->pendingFilterUpdateTask(); }));
    }

    // The screenshots of the shots folder as a listing finds them now (ids, sizes, dates).
    library::ScreenshotSourceSet listedShots() const {
        return sources::ScreenshotLibrary::scanFolderForScreenshots(shots(), true, std::nullopt);
    }
    library::ScreenshotSource listedShot(const QString& name) const {
        for (const auto& shot : listedShots()) {
            if (shot.id().endsWith(QLatin1Char('/') + name)) return shot;
        }
        ADD_FAILURE() << name.toStdString();
        return library::ScreenshotSource(library::CustomAsset(name, QUrl(), std::nullopt, std::nullopt, std::nullopt));
    }
    static sources::StartupBrowsePreview livePage(QList<library::ScreenshotSource> assets) {
        return {ui::test::libraryOf(assets), sources::StartupBrowsePreview::State::available, false};
    }
    void deliver(sources::StartupBrowsePreview preview) {
        model->applyStartupBrowsePreview(std::move(preview), model->startupBrowseGeneration());
    }
    static QStringList idsOf(const library::ScreenshotSourceSet& assets) {
        QStringList ids;
        for (const auto& asset : assets) ids.append(asset.id());
        return ids;
    }
    QStringList displayedIDs() const { return idsOf(model->displayedAssets()); }
    // How often a line was logged, paths written as the log writes them.
    qsizetype loggedRedacted(const QString& line) const { return logged(LogPrivacyRedactor::redact(line)); }
    // Lists compared as text, so that a failure shows the ids.
    static std::string text(const QStringList& ids) { return ids.join(QLatin1Char(' ')).toStdString(); }
    // The first page this app saved for the all-screenshots view; none when nothing is saved.
    std::optional<library::ScreenshotSourceSet> savedPage() const {
        const auto wanted = sources::StartupPresentationSnapshot::makeConfiguration(
            world->folders.savedFolders(), library::ViewMode::allScreenshots(), std::nullopt, false);
        return blockingWait(world->browseReader->loadSavedPresentation(wanted, [] { return true; }, {})).assets;
    }

    QUrl shots() const { return QUrl::fromLocalFile(path(QStringLiteral("folders/shots"))); }
    QStringList shotIds() const {
        const QString folder = QFileInfo(path(QStringLiteral("folders/shots"))).canonicalFilePath();
        return {folder + QStringLiteral("/a1.png"), folder + QStringLiteral("/a2.png")};
    }
    // Every screenshot the machine was given: handed to a run or still queued.
    QStringList sentToProcessing() const {
        QStringList ids = processing::test::idsOf(world->rig.ledger->pendingAssets);
        for (const auto& batch : world->rig.processing->batches) ids << processing::test::idsOf(batch);
        ids.sort();
        return ids;
    }
    std::vector<LaunchPhase> scenePhases() const {
        std::vector<LaunchPhase> marked;
        for (LaunchPhase phase : world->launchTiming->phases) {
            if (phase == LaunchPhase::startupPreviewHandoff || phase == LaunchPhase::gridHoldReleased ||
                phase == LaunchPhase::sceneLaunchEnd) {
                marked.push_back(phase);
            }
        }
        return marked;
    }

    std::shared_ptr<ui::test::OnePictureCache> pictures = std::make_shared<ui::test::OnePictureCache>();
    QStringList openingFailures;
    std::unique_ptr<SceneWorld> world;
    std::unique_ptr<ui::MainWindowSceneModel> model;
    std::shared_ptr<TaskHandle> launch;
};

TEST_F(SceneLaunchTest, TheLoadedLibraryGoesToProcessingOnce) {
    model->bindScene();
    blockingWait(model->launchScene(true));

    EXPECT_EQ(model->startupBrowseReset(), world->rig.machine.resetPersistenceBarrierTaskToken());
    EXPECT_EQ(logged(QStringLiteral("Bootstrapping 2 in-memory assets after startup")), 1);
    EXPECT_EQ(scenePhases(), (std::vector<LaunchPhase>{LaunchPhase::startupPreviewHandoff, LaunchPhase::gridHoldReleased,
                                                       LaunchPhase::sceneLaunchEnd}));
    ASSERT_TRUE(world->rig.settled());
    EXPECT_EQ(sentToProcessing(), shotIds());
    EXPECT_EQ(model->previousAssets().size(), 2u);
    // The hand-over's attach registered the library with search, and searches no longer wait.
    const auto& registry = model->searchEngine().corpusIndex().assetRegistry();
    const QStringList ids = shotIds();
    EXPECT_EQ(QSet<QString>(registry.keyBegin(), registry.keyEnd()), QSet<QString>(ids.cbegin(), ids.cend()));
    EXPECT_FALSE(model->searchViewModel().isCorpusPending());

    // The library's own reaction to the loaded list sends nothing again.
    processing::test::runMainThreadTurns();
    EXPECT_EQ(logged(QStringLiteral("Assets changed (2 assets) - triggering handleAssetsChange")), 1);
    EXPECT_EQ(sentToProcessing(), shotIds());
    // No cache to reconcile against in this world.
    EXPECT_EQ(model->startupFolderReconciliationTask(), nullptr);
}

TEST_F(SceneLaunchTest, ALaunchAbandonedWhileTheLibraryLoadsRunsNoFollowUp) {
    enum class Interruption { unbind, cancel, reset };
    const struct {
        const char* name;
        Interruption interruption;
        bool loaded; // the session still loaded the library, which hands its screenshots over by itself
    } cases[]{{"unbound", Interruption::unbind, true},
              {"cancelled", Interruption::cancel, false},
              {"reset", Interruption::reset, false}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        model.reset();
        QDir().mkpath(path(QString::fromLatin1(entry.name)));
        world = std::make_unique<SceneWorld>(path(QString::fromLatin1(entry.name)));
        world->save({shots()});
        world->session.startSourcesIfNeeded();
        model = world->makeModel();
        CancellationSource cancellation;
        world->beforeScan = [&] {
            switch (entry.interruption) {
            case Interruption::unbind: model->unbindScene(); break;
            case Interruption::cancel: cancellation.cancel(); break;
            case Interruption::reset:
                world->rig.machine.handle(processing::ScreenshotMachineEvent::of(
                    processing::ScreenshotMachineEvent::Kind::resetRequested));
                break;
            }
        };
        const qsizetype before = logMessages().size();

        blockingWait(model->launchScene(true, cancellation.token()));

        processing::test::runMainThreadTurns();
        // A loaded library's own hand-over makes its pass on the pool, and the run it starts reaches the
        // processor only after its own steps.
        if (entry.loaded) {
            ASSERT_TRUE(glimmerdeck::test::waitUntil([&] {
                const library::ScreenshotSourceSet& assets = world->library.assets();
                return assets.size() == 2 && world->library.handOff().handedOffAssets() == assets;
            }));
            ASSERT_TRUE(world->rig.settled());
        }
        EXPECT_FALSE(logMessages().mid(before).contains(QStringLiteral("Bootstrapping 2 in-memory assets after startup")));
        EXPECT_EQ(scenePhases(), std::vector<LaunchPhase>{LaunchPhase::startupPreviewHandoff});
        EXPECT_EQ(sentToProcessing(), entry.loaded ? shotIds() : QStringList{});
        EXPECT_EQ(model->previousAssets().size(), entry.loaded ? 2u : 0u);
    }
}

// The live page's screenshots stay first in the first live grid, in the page's order; a saved page
// leaves the live grid its own order (newest first: a2 was written after a1). Until the hand-over the
// window shows the page and its search waits for the corpus.
TEST_F(SceneLaunchTest, TheHandOverKeepsALivePageFirstAndASavedPageInLiveOrder) {
    const QString a1 = listedShot(QStringLiteral("a1.png")).id();
    const QString a2 = listedShot(QStringLiteral("a2.png")).id();
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved page" : "live page");
        makeWorld(saved ? QStringLiteral("saved") : QStringLiteral("live"));
        startHeldLaunch();
        deliver({ui::test::libraryOf(QList{listedShot(QStringLiteral("a1.png"))}),
                 saved ? sources::StartupBrowsePreview::State::partial : sources::StartupBrowsePreview::State::available,
                 saved});
        EXPECT_EQ(model->startupBrowseState().phase(), ui::StartupBrowseState::Phase::previewing);
        EXPECT_EQ(text(displayedIDs()), text(QStringList{a1}));
        EXPECT_TRUE(model->isInitialGridPublishPending());
        EXPECT_TRUE(model->searchViewModel().isCorpusPending());

        finishLaunch();
        const QStringList expected = saved ? QStringList{a2, a1} : QStringList{a1, a2};
        EXPECT_EQ(text(displayedIDs()), text(expected));
        EXPECT_EQ(text(idsOf(model->gridStore().filteredAssets())), text(expected));
        EXPECT_FALSE(model->isInitialGridPublishPending());
        EXPECT_FALSE(model->searchViewModel().isCorpusPending());
        // The hand-off set stays until the window goes; the grid shows the store's list.
        EXPECT_EQ(model->startupBrowseState().phase(), ui::StartupBrowseState::Phase::handingOff);
    }
}

// A search typed during the startup browse hides the page without dropping it; a view-mode change or
// a change of the photo library drops it, and a page of the dropped generation that arrives later is
// not shown.
TEST_F(SceneLaunchTest, ThePreviewHidesWhileSearchingAndGoesWithTheViewModeOrThePhotoLibrary) {
    startHeldLaunch();
    deliver(livePage({listedShot(QStringLiteral("a1.png"))}));
    const qint64 version = model->startupBrowseVersion();
    model->searchViewModel().setSearchText(QStringLiteral("receipt"));
    EXPECT_TRUE(displayedIDs().isEmpty());
    EXPECT_TRUE(model->startupBrowsePreview().has_value());
    EXPECT_EQ(model->startupBrowseVersion(), version);
    model->searchViewModel().setSearchText(QStringLiteral("  \n"));
    EXPECT_EQ(displayedIDs().size(), 1);
    finishLaunch();

    enum class Change { viewMode, photoLibrary };
    for (const Change change : {Change::viewMode, Change::photoLibrary}) {
        SCOPED_TRACE(change == Change::viewMode ? "view mode" : "photo library");
        makeWorld(change == Change::viewMode ? QStringLiteral("mode") : QStringLiteral("photos"));
        world->library.setPhotosLibraryEnabled(change == Change::photoLibrary);
        startHeldLaunch();
        EXPECT_EQ(model->isObservingStartupBrowseAccess(), change == Change::photoLibrary);
        const QUuid generation = model->startupBrowseGeneration();
        deliver(livePage({listedShot(QStringLiteral("a1.png"))}));
        ASSERT_EQ(displayedIDs().size(), 1);
        const qint64 shown = model->startupBrowseVersion();
        if (change == Change::viewMode) {
            model->setViewMode(library::ViewMode::recent());
        } else {
            world->photoProvider->folderChanged();
        }
        ASSERT_TRUE(pumpUntil([this] { return !model->startupBrowsePreview(); }));
        EXPECT_EQ(model->startupBrowseState().phase(), ui::StartupBrowseState::Phase::pending);
        EXPECT_EQ(model->startupBrowseVersion(), shown + 1);
        EXPECT_NE(model->startupBrowseGeneration(), generation);
        model->applyStartupBrowsePreview(livePage({listedShot(QStringLiteral("a2.png"))}), generation);
        EXPECT_FALSE(model->startupBrowsePreview().has_value());
        EXPECT_TRUE(displayedIDs().isEmpty());
        finishLaunch();
        EXPECT_FALSE(model->isObservingStartupBrowseAccess());
    }
}

// A screenshot opened from the page is checked against the disk first: one whose file changed since
// the page was read (before this launch's watch began) leaves the page, now partial, and opens
// nothing; without a reader to check with, every one leaves.
TEST_F(SceneLaunchTest, OpeningFromThePreviewChecksTheScreenshotAgain) {
    const struct {
        const char* name;
        bool reader;
        bool edited;
        bool opens;
    } cases[]{{"unchanged", true, false, true}, {"edited", true, true, false}, {"no reader", false, false, false}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        test::writeImage(test::twoToneImage(4, 4), path(QStringLiteral("folders/shots/a2.png")));
        const library::ScreenshotSource opened = listedShot(QStringLiteral("a2.png"));
        if (entry.edited) test::writeImage(test::twoToneImage(40, 40), path(QStringLiteral("folders/shots/a2.png")));
        makeWorld(QString::fromLatin1(entry.name), entry.reader);
        startHeldLaunch();
        deliver(livePage({listedShot(QStringLiteral("a1.png")), opened}));
        ASSERT_EQ(displayedIDs().size(), 2);
        blockingWait(model->openStartupBrowseAsset(opened));

        ASSERT_EQ(model->sheetManager().isPresenting(), entry.opens);
        if (entry.opens) {
            EXPECT_EQ(model->sheetManager().presentationState().asset()->id(), opened.id());
            EXPECT_EQ(model->startupBrowsePreview()->state, sources::StartupBrowsePreview::State::available);
        } else {
            EXPECT_EQ(text(displayedIDs()), text(QStringList{listedShot(QStringLiteral("a1.png")).id()}));
            EXPECT_FALSE(model->sheetManager().presentationState().asset().has_value());
            EXPECT_EQ(model->startupBrowsePreview()->state, sources::StartupBrowsePreview::State::partial);
        }
        finishLaunch();
    }
}

// The window's first page is saved for the next launch, which shows it while its library loads; a
// search typed before the launch ends saves nothing, as its grid is no first page.
TEST_F(SceneLaunchTest, TheFirstPageIsSavedWithAnEmptySearchAndShownAtTheNextLaunch) {
    makeWorld(QStringLiteral("searching"), true);
    startHeldLaunch();
    model->searchViewModel().setSearchText(QStringLiteral("receipt"));
    ASSERT_TRUE(pumpUntil([this] { return world->session.presentationEpoch().has_value(); }));
    finishLaunch();
    test::drainBackgroundWork();
    processing::test::runMainThreadTurns();
    EXPECT_FALSE(savedPage().has_value());

    makeWorld(QStringLiteral("app"), true);
    // A page is saved over the one the launch read, so the read ends before the library loads.
    startHeldLaunch();
    ASSERT_TRUE(pumpUntil([this] { return world->session.presentationEpoch().has_value(); }));
    finishLaunch();
    const QStringList firstPage = idsOf(model->gridStore().filteredAssets());
    ASSERT_EQ(firstPage.size(), 2);
    ASSERT_TRUE(pumpUntil([this] { return savedPage().has_value(); }));
    EXPECT_EQ(text(idsOf(*savedPage())), text(firstPage));

    makeWorld(QStringLiteral("app"), true); // the same app, started again
    startHeldLaunch();
    ASSERT_TRUE(pumpUntil([this] { return model->startupBrowsePreview().has_value(); }));
    EXPECT_TRUE(model->startupBrowsePreview()->isSavedPresentation);
    EXPECT_EQ(text(displayedIDs()), text(firstPage));
    EXPECT_EQ(std::count(world->launchTiming->phases.begin(), world->launchTiming->phases.end(),
                         LaunchPhase::startupPreviewStorePublished),
              1);
    finishLaunch();
    EXPECT_EQ(text(idsOf(model->gridStore().filteredAssets())), text(firstPage));
}

// A known id opens at once with its cached picture; while a screenshot is shown another request is
// ignored; an id the library lists only after the rescan opens a second later; one it never lists
// tells the user.
TEST_F(SceneLaunchTest, AScreenshotAskedForByIdOpensOnceTheLibraryListsIt) {
    launchNow();
    const library::ScreenshotSource first = listedShot(QStringLiteral("a1.png"));
    const QImage picture = test::twoToneImage(8, 8);
    pictures->storeImage(picture, first);

    model->handleOpenScreenshotRequest(first.id());
    ASSERT_TRUE(model->sheetManager().isPresenting());
    EXPECT_EQ(model->sheetManager().presentationState().asset()->id(), first.id());
    EXPECT_EQ(model->sheetManager().currentImage(), std::optional<QImage>(picture));
    EXPECT_EQ(loggedRedacted(QStringLiteral("Found asset ") + first.id() + QStringLiteral(" in main assets")), 1);
    const QString second = listedShot(QStringLiteral("a2.png")).id();
    model->handleOpenScreenshotRequest(second);
    EXPECT_EQ(loggedRedacted(QStringLiteral("Screenshot already open, ignoring request for ") + second), 1);
    EXPECT_EQ(model->sheetManager().presentationState().asset()->id(), first.id());
    model->sheetManager().resetPresentation();

    test::writeImage(test::twoToneImage(4, 4), path(QStringLiteral("folders/shots/a3.png")));
    const QString arriving = QFileInfo(path(QStringLiteral("folders/shots/a3.png"))).canonicalFilePath();
    model->handleOpenScreenshotRequest(arriving);
    ASSERT_TRUE(pumpUntil([this, &arriving] { return world->library.assetWithID(arriving).has_value(); }));
    EXPECT_EQ(logged(QStringLiteral("Requested screenshot not found in global search; attempting refresh")), 1);
    EXPECT_FALSE(model->sheetManager().isPresenting());
    world->rig.clock->advance(std::chrono::milliseconds(999));
    processing::test::runMainThreadTurns();
    EXPECT_FALSE(model->sheetManager().isPresenting());
    world->rig.clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(pumpUntil([this] { return model->sheetManager().isPresenting(); }));
    EXPECT_EQ(model->sheetManager().presentationState().asset()->id(), arriving);
    EXPECT_EQ(loggedRedacted(QStringLiteral("Found asset ") + arriving + QStringLiteral(" after refresh")), 1);
    model->sheetManager().resetPresentation();

    const QString missing = QFileInfo(path(QStringLiteral("folders/shots"))).canonicalFilePath() + QStringLiteral("/gone.png");
    model->handleOpenScreenshotRequest(missing);
    processing::test::runMainThreadTurns();
    world->rig.clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(pumpUntil([this] { return !openingFailures.isEmpty(); }));
    EXPECT_EQ(openingFailures, QStringList{QStringLiteral("Screenshot not found: ") + missing});
    EXPECT_EQ(logged(QStringLiteral("Failed to find requested screenshot even after refresh")), 1);
    EXPECT_FALSE(model->sheetManager().isPresenting());
}

} // namespace
