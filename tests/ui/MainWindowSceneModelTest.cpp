// The scene model's own state: the view mode as saved and restored, binding once, and what unbinding
// changes.
#include "support/ui/SceneWorld.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using library::ViewMode;
using ui::test::SceneWorld;

namespace {

const QString selectedViewModeKey = QStringLiteral("SelectedViewMode");

// Models made from one world share its settings, so a test can save through one model and read the
// result with a new one.
class SceneModelTest : public processing::test::ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        world = std::make_unique<SceneWorld>(root());
    }
    void TearDown() override {
        world.reset();
        ProcessingLogTest::TearDown();
    }

    std::unique_ptr<SceneWorld> world;
};

TEST_F(SceneModelTest, StartsInTheSavedViewModeOrAllScreenshots) {
    // Three names are recognised, by exact case. A saved folder, Recent with a capital and no
    // value at all fall back to all screenshots.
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
        // The settings outlive each row, so the last case must delete what the one before it
        // wrote.
        if (entry.saved) world->settings->setString(selectedViewModeKey, *entry.saved);
        else world->settings->remove(selectedViewModeKey);
        // A fresh model for each row, because the saved mode is picked up when the model is made.
        EXPECT_EQ(world->makeModel()->viewMode(), entry.expected);
    }
}

TEST_F(SceneModelTest, SettingTheViewModeSavesItUnlessAFolderAndAnnouncesOnlyAChange) {
    const auto model = world->makeModel();
    QSignalSpy changes(model.get(), &ui::MainWindowSceneModel::viewModeChanged);

    model->setViewMode(ViewMode::recent());
    EXPECT_EQ(world->settings->stringValue(selectedViewModeKey), QStringLiteral("recent"));
    model->setViewMode(ViewMode::recent());
    // The second call repeats the mode, so two calls give one signal.
    EXPECT_EQ(changes.count(), 1);

    const QUrl folder = QUrl::fromLocalFile(path(QStringLiteral("shots")));
    model->setViewMode(ViewMode::folder(folder));
    EXPECT_EQ(model->viewMode(), ViewMode::folder(folder));
    // A folder mode leaves the stored value alone, so the last mode that can be restored stays on
    // record.
    EXPECT_EQ(world->settings->stringValue(selectedViewModeKey), QStringLiteral("recent"));
    // Another folder is another mode.
    model->setViewMode(ViewMode::folder(QUrl::fromLocalFile(path(QStringLiteral("more")))));
    // One for recent and one for each folder: 1 + 2 = 3.
    EXPECT_EQ(changes.count(), 3);

    model->setViewMode(ViewMode::photosLibrary());
    EXPECT_EQ(world->settings->stringValue(selectedViewModeKey), QStringLiteral("photosLibrary"));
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

    const QUuid lifetime = model->startupBrowseSceneLifetime();
    model->unbindScene();
    // Unbinding replaces the lifetime id but leaves the bound flag set, so the bind that follows
    // changes nothing and the count stays at one.
    EXPECT_NE(model->startupBrowseSceneLifetime(), lifetime);
    EXPECT_TRUE(model->hasBoundScene());
    model->bindScene();
    EXPECT_EQ(bound.count(), 1);
}

} // namespace
