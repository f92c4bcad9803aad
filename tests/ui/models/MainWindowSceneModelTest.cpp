// The scene model's own state: the view mode as saved and restored, binding once, and what unbinding
// changes.
#include "support/ui/SceneWorld.h"

#include "analysis/OCRTextRecognitionCache.h"
#include "core/AsyncKit.h"
#include "library/LibraryMaintenanceService.h"
#include "support/LiveProcessingStack.h"
#include "vectors/VectorStoreDeletion.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using library::ViewMode;
using ui::test::SceneWorld;

namespace {

// Written and read directly by the tests, so it has to stay equal to the key the model uses.
const QString selectedViewModeKey = QStringLiteral("SelectedViewMode");

// Every test gets its own world, and with it its own settings and library.
class SceneModelTest : public processing::test::ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        world = std::make_unique<SceneWorld>(root());
    }
    void TearDown() override {
        // The world is built on the base fixture's root, so it is taken down before the base
        // fixture is.
        world.reset();
        ProcessingLogTest::TearDown();
    }

    std::unique_ptr<SceneWorld> world;
};

// The saved mode is read when a model is made, so each entry needs a new one. "folder" with no
// folder to go with it, and "Recent" with the wrong case, both fall back to All Screenshots.
TEST_F(SceneModelTest, StartsInTheSavedViewModeOrAllScreenshots) {
    const struct {
        std::optional<QString> saved;
        ViewMode expected;
    } cases[]{
        {QStringLiteral("recent"), ViewMode::recent()},
        {QStringLiteral("photosLibrary"), ViewMode::photosLibrary()},
        {QStringLiteral("allScreenshots"), ViewMode::allScreenshots()},
        {QStringLiteral("folder"), ViewMode::allScreenshots()},
        {QStringLiteral("Recent"), ViewMode::allScreenshots()},
        {std::nullopt, ViewMode::allScreenshots()},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.saved.value_or(QStringLiteral("(nothing)")).toStdString());
        // The entries share one settings store, so the "nothing saved" entry has to remove the
        // value left by the one before.
        if (entry.saved) world->settings->setString(selectedViewModeKey, *entry.saved);
        else world->settings->remove(selectedViewModeKey);
        EXPECT_EQ(world->makeModel()->viewMode(), entry.expected);
    }
}

// Five calls are made before the last count: recent, recent again, one folder, another folder.
// Only the repeat is silent, which gives 1 and then 3 changes.
TEST_F(SceneModelTest, SettingTheViewModeSavesItUnlessAFolderAndAnnouncesOnlyAChange) {
    const auto model = world->makeModel();
    QSignalSpy changes(model.get(), &ui::MainWindowSceneModel::viewModeChanged);

    model->setViewMode(ViewMode::recent());
    EXPECT_EQ(world->settings->stringValue(selectedViewModeKey), QStringLiteral("recent"));
    model->setViewMode(ViewMode::recent());
    EXPECT_EQ(changes.count(), 1);

    const QUrl folder = QUrl::fromLocalFile(path(QStringLiteral("shots")));
    model->setViewMode(ViewMode::folder(folder));
    EXPECT_EQ(model->viewMode(), ViewMode::folder(folder));
    // The folder is shown but the stored choice stays as it was, so a restart would come back to
    // "recent".
    EXPECT_EQ(world->settings->stringValue(selectedViewModeKey), QStringLiteral("recent"));
    // Another folder is another mode.
    model->setViewMode(ViewMode::folder(QUrl::fromLocalFile(path(QStringLiteral("more")))));
    EXPECT_EQ(changes.count(), 3);

    model->setViewMode(ViewMode::photosLibrary());
    EXPECT_EQ(world->settings->stringValue(selectedViewModeKey), QStringLiteral("photosLibrary"));
    // A second model on the same settings shows that the stored text can be read back, not only
    // written.
    EXPECT_EQ(world->makeModel()->viewMode(), ViewMode::photosLibrary());
}

TEST_F(SceneModelTest, BindsOnceAndUnbindingKeepsTheBindingButStartsANewLifetime) {
    const auto model = world->makeModel();
    QSignalSpy bound(model.get(), &ui::MainWindowSceneModel::hasBoundSceneChanged);
    EXPECT_FALSE(model->hasBoundScene());
    model->bindScene();
    model->bindScene();
    EXPECT_TRUE(model->hasBoundScene());
    EXPECT_EQ(bound.count(), 1);

    // Read before unbinding, because unbindScene() replaces it. The binding flag, in contrast,
    // stays set, so binding again announces nothing.
    const QUuid lifetime = model->startupBrowseSceneLifetime();
    model->unbindScene();
    EXPECT_NE(model->startupBrowseSceneLifetime(), lifetime);
    EXPECT_TRUE(model->hasBoundScene());
    model->bindScene();
    EXPECT_EQ(bound.count(), 1);
}

// Uses a real cache and maintenance service, so that a reconciliation allowed to run would act on
// real rows.
TEST_F(SceneModelTest, UnbindingCancelsTheLibrarysRunningReconciliation) {
    fixtures::LiveProcessingStack stack(path(QStringLiteral("stack")));
    // The query service is passed through shared_ptr's aliasing constructor with an empty owner: a
    // plain pointer that never deletes, because the stack owns the object. The cache is lent to
    // the world below in the same way, so both must be gone before the stack is.
    const auto maintenance = std::make_shared<library::LibraryMaintenanceService>(
        stack.cache, library::LibraryMaintenanceService::Services{
                         std::make_shared<VectorStoreDeletion>(stack.semanticSearch, stack.store),
                         std::make_shared<OCRTextRecognitionCache>(stack.ocr), stack.captureContext,
                         std::shared_ptr<library::QueryService>(std::shared_ptr<void>(), &stack.query)});
    const QString shots = QFileInfo(root()).canonicalFilePath() + QStringLiteral("/shots");
    QDir().mkpath(shots);
    library::EmbeddingMetadata row;
    // No such file is ever written, so this row stands for a screenshot that has vanished from its
    // folder.
    row.id = shots + QStringLiteral("/gone.png");
    row.dimensions = 4;
    row.createdAt = QDateTime::currentDateTimeUtc();
    blockingWait(stack.cache.saveEmbeddingMetadata(row));
    QDir().mkpath(path(QStringLiteral("reconciling")));
    // Made after the stack, so it goes first.
    SceneWorld reconciling(path(QStringLiteral("reconciling")), [&](sources::ScreenshotLibrary::Dependencies& made) {
        made.persistence = std::shared_ptr<library::SQLiteCacheService>(std::shared_ptr<void>(), &stack.cache);
        made.maintenance = maintenance;
    });
    reconciling.library.setSavedFolders({QUrl::fromLocalFile(shots)});
    const auto model = reconciling.makeModel();
    reconciling.library.handOff().startStartupFolderReconciliation();
    // A handle of the test's own, since the model drops its one on unbinding and the task still
    // has to be observed.
    const std::shared_ptr<TaskHandle> task = model->startupFolderReconciliationTask();
    ASSERT_NE(task, nullptr);

    model->unbindScene(); // before the task's first turn

    EXPECT_EQ(model->startupFolderReconciliationTask(), nullptr);
    EXPECT_TRUE(task->isCancelled());
    // Cancelling only asks the task to stop. The row is read after the task has really finished,
    // so a late deletion could not be missed.
    ASSERT_TRUE(processing::test::pumpUntil([&] { return task->isFinished(); }));
    EXPECT_EQ(blockingWait(stack.cache.readAssetIdsMatching(shots + QStringLiteral("/"))), QSet<QString>{row.id});
}

} // namespace
