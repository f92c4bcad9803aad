// The scene model over the app's own library view model: a merge into the library list reaches the
// state machine through the view model's change signal.
#include "support/processing/StateMachineRig.h"
#include "support/sources/FakeFolderViewModel.h"
#include "support/sources/FakeLibrarySearchEngine.h"

#include "processing/PersistentCustomAssetFailureRegistry.h"
#include "sources/FolderKey.h"
#include "sources/IngestionCoordinator.h"
#include "sources/LibrarySession.h"
#include "ui/MainWindowSceneModel.h"
#include "sources/ScreenshotLibrary.h"

#include "support/EventLoopWait.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <vector>

using namespace glimmerdeck;
using processing::test::idsOf;
using processing::test::photoShot;
using processing::test::runMainThreadTurns;

namespace {

// The path and the one date are all that vary, so two calls with the same arguments describe an
// unchanged file. That is how older.png can be merged twice below without counting as new.
library::ScreenshotSource fileCreatedAt(const QString& name, qint64 secondsSince1970) {
    const QString path = QStringLiteral("/shots/") + name;
    const QDateTime date = QDateTime::fromSecsSinceEpoch(secondsSince1970, QTimeZone::utc());
    return library::ScreenshotSource(library::CustomAsset(path, QUrl::fromLocalFile(path), date, 100, date));
}

library::ScreenshotSourceSet setOf(const std::vector<library::ScreenshotSource>& sources) {
    library::ScreenshotSourceSet set;
    for (const auto& source : sources) set.append(source);
    return set;
}

// Joins a real library, ingestion coordinator, session and scene model to the state machine rig.
// The folder view model and the search engine are fakes that share one journal.
class SceneLiveLibraryTest : public processing::test::ProcessingLogTest {
protected:
    // Built from the bottom up, because each object is given references to those before it: the
    // library needs the machine, the folder view model needs the library's import coordinator, and
    // the session needs them all.
    void SetUp() override {
        ProcessingLogTest::SetUp();
        rig = std::make_unique<processing::test::StateMachineRig>(root());
        settings = std::make_shared<Settings>(path(QStringLiteral("app.ini")));
        sources::ScreenshotLibrary::Dependencies viewModelDependencies;
        viewModelDependencies.settings = settings;
        viewModelDependencies.clock = rig->clock;
        viewModel = std::make_unique<sources::ScreenshotLibrary>(&rig->machine, std::move(viewModelDependencies));
        folderViewModel = std::make_unique<sources::rigs::FakeFolderViewModel>(journal, viewModel->folderImportCoordinator());
        searchEngine = std::make_unique<sources::rigs::FakeLibrarySearchEngine>(journal);
        sources::IngestionCoordinator::Dependencies ingestionDependencies;
        ingestionDependencies.settings = settings;
        ingestion = std::make_unique<sources::IngestionCoordinator>(*viewModel, *folderViewModel, ingestionDependencies);
        sources::LibrarySession::Dependencies sessionDependencies;
        sessionDependencies.failureRegistry =
            std::make_shared<processing::PersistentCustomAssetFailureRegistry>(*settings, rig->clock);
        sessionDependencies.settings = settings;
        session = std::make_unique<sources::LibrarySession>(*viewModel, *folderViewModel, rig->machine, *searchEngine,
                                                            *ingestion, sessionDependencies);
        // The observation is taken from the library itself, so a change reaches the model by the
        // library's own signal and not by a call from the test.
        model = std::make_unique<ui::MainWindowSceneModel>(
            *session, ui::MainWindowSceneModel::Dependencies{settings, ui::MainWindowSceneModel::assetsObservation(*viewModel),
                                                             nullptr, nullptr, nullptr});
    }
    // Takes the objects apart in the reverse order of SetUp, so that none outlives something it
    // refers to.
    void TearDown() override {
        model.reset();
        session.reset();
        ingestion.reset();
        searchEngine.reset();
        folderViewModel.reset();
        viewModel.reset();
        // Background work is drained once the library's objects are gone but while the rig, with
        // its machine and clock, still exists.
        glimmerdeck::test::drainBackgroundWork();
        rig.reset();
        ProcessingLogTest::TearDown();
    }

    // Declared in the order they depend on each other. The journal stands before the two fakes
    // that are given it, so it outlives them.
    std::unique_ptr<processing::test::StateMachineRig> rig;
    std::shared_ptr<Settings> settings;
    std::unique_ptr<sources::ScreenshotLibrary> viewModel;
    QStringList journal;
    std::unique_ptr<sources::rigs::FakeFolderViewModel> folderViewModel;
    std::unique_ptr<sources::rigs::FakeLibrarySearchEngine> searchEngine;
    std::unique_ptr<sources::IngestionCoordinator> ingestion;
    std::unique_ptr<sources::LibrarySession> session;
    std::unique_ptr<ui::MainWindowSceneModel> model;
};

TEST_F(SceneLiveLibraryTest, MergedFilesReachTheStateMachineNewestFirstAndOnce) {
    model->bindScene();
    // The files are given oldest first, with the Photos item between them. The queue must hold
    // newer.png (200) before older.png (100), and P1 not at all.
    viewModel->updateAssets(setOf({fileCreatedAt("older.png", 100), photoShot("P1"), fileCreatedAt("newer.png", 200)}));
    runMainThreadTurns();
    // The machine is not launched: what it was sent waits in its queue.
    EXPECT_EQ(idsOf(rig->ledger->pendingAssets), (QStringList{"/shots/newer.png", "/shots/older.png"}));

    // older.png comes again unchanged, so only newest.png is sent. It joins the end of the queue
    // although it is the newest, since newest first holds within one event and not across the
    // queue.
    viewModel->updateAssets(setOf({fileCreatedAt("newest.png", 300), fileCreatedAt("older.png", 100)}));
    runMainThreadTurns();
    EXPECT_EQ(idsOf(rig->ledger->pendingAssets), (QStringList{"/shots/newer.png", "/shots/older.png", "/shots/newest.png"}));
    EXPECT_EQ(model->previousAssets().size(), viewModel->assets().size());
    // The first reaction handled two files and the second one, so a single line with the number 1
    // shows that older.png was not sent again.
    EXPECT_EQ(logged(QStringLiteral("handleAssetsChange: Processing 1 unprocessed assets")), 1);
}

TEST_F(SceneLiveLibraryTest, AScreenshotEditedInPlaceIsProcessedAgainOnceAndAnUnchangedOneIsNot) {
    // The folder must exist before its canonical path is asked for, which is empty for a missing
    // path. The ids are compared as strings, so the test needs the path with its symbolic links
    // resolved.
    QDir(root()).mkpath(QStringLiteral("watched"));
    const QString folder = QFileInfo(path(QStringLiteral("watched"))).canonicalFilePath();
    const QUrl folderURL = QUrl::fromLocalFile(folder);
    const QString edited = folder + QStringLiteral("/edited.png");
    const QString kept = folder + QStringLiteral("/kept.png");
    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(32, 24), edited);
    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(40, 24), kept);
    // The folder's watcher as the folder watching records it: only its generation.
    viewModel->folderImportCoordinator().watcherGenerations.insert(sources::folderKey(folderURL), QUuid::createUuid());
    model->bindScene();
    // Unlike the test above, this one launches the machine, so screenshots go on to processing
    // runs and are read from the rig's batches, not from the queue.
    rig->launch();
    // A rescan ends with one of two lines: no changes, or the list updated.
    const auto rescansEnded = [&] {
        // Counts over the whole log of the test. A caller compares the number before and after its
        // own rescan.
        qsizetype ended = 0;
        for (const QString& message : logMessages()) {
            ended += message.startsWith(QStringLiteral("fetchScreenshotsFromFolder: No changes detected")) ||
                     message.startsWith(QStringLiteral("fetchScreenshotsFromFolder: Updated assets"));
        }
        return ended;
    };
    const auto rescan = [&] {
        // Counted before the request starts, so that a rescan which ends during the request is
        // still noticed.
        const qsizetype before = rescansEnded();
        auto requesting = viewModel->fetchScreenshotsFromFolder(folderURL);
        blockingWait(std::move(requesting));
        // The return of the request is not taken as the end of the rescan. Both an ending line and
        // an empty set of folders in progress are awaited, so the next rescan doesn't meet one
        // still under way.
        EXPECT_TRUE(glimmerdeck::test::waitUntil([&] {
            return rescansEnded() > before && viewModel->folderImportCoordinator().processingFolders.isEmpty();
        }));
        // Gives the model's reaction its turn to pass the new list to the machine. Checking for a
        // settled machine before that could succeed with the work not yet sent.
        runMainThreadTurns();
        EXPECT_TRUE(rig->settled());
    };
    // Joins all batches since the launch and keeps repeats, so a file processed twice is listed
    // twice. Sorting makes the result independent of the order and of how the files were split
    // into batches.
    const auto processedIds = [&] {
        QStringList ids;
        for (const auto& batch : rig->processing->batches) {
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
    // ReadWrite keeps the image just written, and the file has to be open for its time to be set.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // A minute ahead makes the time differ from the first write for certain, even where both
    // writes fall within one tick of the file system's clock.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    rescan();
    // edited.png now stands twice, once for each content, and kept.png still once.
    EXPECT_EQ(processedIds(), (QStringList{edited, edited, kept}));
    // The edited file counts as processed again, so the rescan that follows must add nothing.
    EXPECT_TRUE(rig->ledger->processedAssetIDs.contains(edited));
    rescan();
    EXPECT_EQ(processedIds(), (QStringList{edited, edited, kept}));
    // The new state took the place of the old one in the library; a third entry would mean that
    // both were kept.
    EXPECT_EQ(viewModel->assets().size(), 2u);
}

} // namespace
