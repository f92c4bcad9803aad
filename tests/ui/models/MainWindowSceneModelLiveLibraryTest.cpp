// The library hands new screenshots to processing whether or not a window is bound: the scene model
// only shows what the library handed over.
#include "support/ui/SceneWorld.h"

#include "core/AsyncKit.h"
#include "sources/FolderKey.h"
#include "support/EventLoopWait.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

    // Starting the sources rebuilds the file part of the list from the watched folders, listed off the
    // main thread: the rebuild is let land, so that what a test adds next is not reordered with it.
    void startSources() {
        world->session.startSourcesIfNeeded();
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] {
            return logMessages().filter(QStringLiteral("refreshScreenshots: Preserved")).size() == 1;
        }));
    }

    // A change of the list reaches processing after a pass on the pool: waits until the list handed
    // off is the library's.
    void handOffSettles() {
        ASSERT_TRUE(glimmerdeck::test::waitUntil(
            [&] { return world->library.handOff().handedOffAssets() == world->library.assets(); }));
    }

    // The machine is not launched: what it was sent waits in its queue.
    QStringList queued() const { return idsOf(world->rig.ledger->pendingAssets); }

    std::unique_ptr<SceneWorld> world;
};

TEST_F(SceneLiveLibraryTest, WithNoWindowTheStartedLibraryHandsNewScreenshotsToProcessing) {
    startSources();
    world->library.updateAssets(libraryOf(std::vector{fileShot("a.png"), photoShot("P1"), fileShot("b.png")}));
    handOffSettles();
    EXPECT_EQ(queued(), (QStringList{"/shots/a.png", "/shots/b.png"}));

    // A window made later shows what was handed over, and hears of the next hand-over while unbound.
    const auto model = world->makeModel();
    EXPECT_FALSE(model->hasBoundScene());
    EXPECT_EQ(model->previousAssets().size(), 3u);
    QSignalSpy previous(model.get(), &ui::MainWindowSceneModel::previousAssetsChanged);
    world->library.updateAssets(libraryOf(std::vector{fileShot("c.png")}));
    handOffSettles();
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
    // Whether a.png is handed over before that rebuild drops it depends on which of the sources' first
    // changes lands first; what follows the start is handed over either way.
    startSources();
    handOffSettles();
    const QStringList handedOverAtStart = queued();
    EXPECT_TRUE(handedOverAtStart.isEmpty() || handedOverAtStart == QStringList{"/shots/a.png"});
    world->library.updateAssets(libraryOf(std::vector{fileShot("b.png")}));
    handOffSettles();
    EXPECT_EQ(queued(), handedOverAtStart + QStringList{"/shots/b.png"});
}

} // namespace

TEST_F(SceneLiveLibraryTest, AScreenshotEditedInPlaceIsProcessedAgainOnceAndAnUnchangedOneIsNot) {
    QDir(root()).mkpath(QStringLiteral("watched"));
    const QString folder = QFileInfo(path(QStringLiteral("watched"))).canonicalFilePath();
    const QUrl folderURL = QUrl::fromLocalFile(folder);
    const QString edited = folder + QStringLiteral("/edited.png");
    const QString kept = folder + QStringLiteral("/kept.png");
    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(32, 24), edited);
    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(40, 24), kept);
    // The folder's watcher as the folder watching records it: only its generation.
    world->library.folderImportCoordinator().watcherGenerations.insert(sources::folderKey(folderURL), QUuid::createUuid());
    startSources();
    world->rig.launch();
    // A rescan ends with one of two lines: no changes, or the list updated.
    const auto rescansEnded = [&] {
        qsizetype ended = 0;
        for (const QString& message : logMessages()) {
            ended += message.startsWith(QStringLiteral("fetchScreenshotsFromFolder: No changes detected")) ||
                     message.startsWith(QStringLiteral("fetchScreenshotsFromFolder: Updated assets"));
        }
        return ended;
    };
    const auto rescan = [&] {
        const qsizetype before = rescansEnded();
        auto requesting = world->library.fetchScreenshotsFromFolder(folderURL);
        blockingWait(std::move(requesting));
        EXPECT_TRUE(glimmerdeck::test::waitUntil([&] {
            return rescansEnded() > before && world->library.folderImportCoordinator().processingFolders.isEmpty();
        }));
        handOffSettles();
        EXPECT_TRUE(world->rig.settled());
    };
    const auto processedIds = [&] {
        QStringList ids;
        for (const auto& batch : world->rig.processing->batches) {
            for (const auto& asset : batch) ids << asset.id();
        }
        ids.sort();
        return ids;
    };

    rescan();
    ASSERT_EQ(processedIds(), (QStringList{edited, kept}));
    rescan(); // nothing changed: nothing is processed again
    EXPECT_EQ(processedIds(), (QStringList{edited, kept}));

    // New content and a later modification time, under the same name.
    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(64, 48), edited);
    QFile file(edited);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    rescan();
    EXPECT_EQ(processedIds(), (QStringList{edited, edited, kept}));
    EXPECT_TRUE(world->rig.ledger->processedAssetIDs.contains(edited));
    rescan();
    EXPECT_EQ(processedIds(), (QStringList{edited, edited, kept}));
    EXPECT_EQ(world->library.assets().size(), 2u);
}
