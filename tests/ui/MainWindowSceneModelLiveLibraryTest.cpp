// The scene model over the app's own library view model: a merge into the library list reaches the
// state machine through the view model's change signal.
#include "support/processing/StateMachineRig.h"
#include "support/sources/FakeFolderViewModel.h"
#include "support/sources/FakeLibrarySearchEngine.h"

#include "processing/PersistentCustomAssetFailureRegistry.h"
#include "sources/IngestionCoordinator.h"
#include "sources/LibrarySession.h"
#include "ui/MainWindowSceneModel.h"
#include "sources/ScreenshotLibrary.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <vector>

using namespace glimmerdeck;
using processing::test::idsOf;
using processing::test::photoShot;
using processing::test::runMainThreadTurns;

namespace {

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

class SceneLiveLibraryTest : public processing::test::ProcessingLogTest {
protected:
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
        model = std::make_unique<ui::MainWindowSceneModel>(
            *session, ui::MainWindowSceneModel::Dependencies{settings, ui::MainWindowSceneModel::assetsObservation(*viewModel),
                                                             nullptr, nullptr, nullptr});
    }
    void TearDown() override {
        model.reset();
        session.reset();
        ingestion.reset();
        searchEngine.reset();
        folderViewModel.reset();
        viewModel.reset();
        glimmerdeck::test::drainBackgroundWork();
        rig.reset();
        ProcessingLogTest::TearDown();
    }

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
    viewModel->updateAssets(setOf({fileCreatedAt("older.png", 100), photoShot("P1"), fileCreatedAt("newer.png", 200)}));
    runMainThreadTurns();
    // The machine is not launched: what it was sent waits in its queue.
    EXPECT_EQ(idsOf(rig->ledger->pendingAssets), (QStringList{"/shots/newer.png", "/shots/older.png"}));

    viewModel->updateAssets(setOf({fileCreatedAt("newest.png", 300), fileCreatedAt("older.png", 100)}));
    runMainThreadTurns();
    EXPECT_EQ(idsOf(rig->ledger->pendingAssets), (QStringList{"/shots/newer.png", "/shots/older.png", "/shots/newest.png"}));
    EXPECT_EQ(model->previousAssets().size(), viewModel->assets().size());
    EXPECT_EQ(logged(QStringLiteral("handleAssetsChange: Processing 1 unprocessed assets")), 1);
}

} // namespace
