// A window's launch over the real session, library and state machine, with the sources started as the
// launch coordinator starts them: the saved folders' screenshots reach processing once the library is
// loaded; a launch abandoned while the library loads runs none of the window's follow-up steps, while
// the library still hands over what it loaded.
#include "support/ui/SceneWorld.h"

#include "core/AsyncKit.h"
#include "support/TestImages.h"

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
        QDir().mkpath(path(QStringLiteral("world")));
        world = std::make_unique<SceneWorld>(path(QStringLiteral("world")));
        world->save({shots()});
        world->session.startSourcesIfNeeded();
        model = world->makeModel();
    }
    void TearDown() override {
        model.reset();
        world.reset();
        ProcessingLogTest::TearDown();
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

    std::unique_ptr<SceneWorld> world;
    std::unique_ptr<ui::MainWindowSceneModel> model;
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
        EXPECT_FALSE(logMessages().mid(before).contains(QStringLiteral("Bootstrapping 2 in-memory assets after startup")));
        EXPECT_EQ(scenePhases(), std::vector<LaunchPhase>{LaunchPhase::startupPreviewHandoff});
        EXPECT_EQ(sentToProcessing(), entry.loaded ? shotIds() : QStringList{});
        EXPECT_EQ(model->previousAssets().size(), entry.loaded ? 2u : 0u);
    }
}

} // namespace
