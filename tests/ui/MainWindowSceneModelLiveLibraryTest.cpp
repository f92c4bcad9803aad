// The library hands new screenshots to processing whether or not a window is bound: the scene model
// only shows what the library handed over.
#include "support/ui/SceneWorld.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

using namespace glimmerdeck;
using processing::test::fileShot;
using processing::test::idsOf;
using processing::test::photoShot;
using processing::test::runMainThreadTurns;
using ui::test::libraryOf;
using ui::test::SceneWorld;

namespace {

class SceneLiveLibraryTest : public processing::test::ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        world = std::make_unique<SceneWorld>(root());
    }
    void TearDown() override {
        world.reset();
        ProcessingLogTest::TearDown();
    }

    // The machine is not launched: what it was sent waits in its queue.
    QStringList queued() const { return idsOf(world->rig.ledger->pendingAssets); }

    std::unique_ptr<SceneWorld> world;
};

TEST_F(SceneLiveLibraryTest, WithNoWindowTheStartedLibraryHandsNewScreenshotsToProcessing) {
    world->session.startSourcesIfNeeded();
    world->library.updateAssets(libraryOf(std::vector{fileShot("a.png"), photoShot("P1"), fileShot("b.png")}));
    runMainThreadTurns();
    EXPECT_EQ(queued(), (QStringList{"/shots/a.png", "/shots/b.png"}));

    // A window made later shows what was handed over, and hears of the next hand-over while unbound.
    const auto model = world->makeModel();
    EXPECT_FALSE(model->hasBoundScene());
    EXPECT_EQ(model->previousAssets().size(), 3u);
    QSignalSpy previous(model.get(), &ui::MainWindowSceneModel::previousAssetsChanged);
    world->library.updateAssets(libraryOf(std::vector{fileShot("c.png")}));
    runMainThreadTurns();
    EXPECT_EQ(queued(), (QStringList{"/shots/a.png", "/shots/b.png", "/shots/c.png"}));
    EXPECT_EQ(previous.count(), 1);
    EXPECT_EQ(model->previousAssets().size(), 4u);
}

TEST_F(SceneLiveLibraryTest, BindingAWindowDoesNotStartTheHandOffButStartingTheSourcesDoes) {
    const auto model = world->makeModel();
    model->bindScene();
    world->library.updateAssets(libraryOf(std::vector{fileShot("a.png")}));
    runMainThreadTurns();
    EXPECT_TRUE(queued().isEmpty());

    // Starting the sources rebuilds the file part of the list from the watched folders (none here).
    world->session.startSourcesIfNeeded();
    world->library.updateAssets(libraryOf(std::vector{fileShot("b.png")}));
    runMainThreadTurns();
    EXPECT_EQ(queued(), QStringList{"/shots/b.png"});
}

} // namespace
