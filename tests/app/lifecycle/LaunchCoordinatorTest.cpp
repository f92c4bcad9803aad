// Launching scenes over one library session: the sources start once per process, each scene's first
// launch runs once, a cancelled first launch runs again, and a later launch resumes a suspended search.
#include "app/lifecycle/LaunchCoordinator.h"

#include "core/AsyncKit.h"
#include "support/ui/SceneWorld.h"
#include "ui/search/SearchViewModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace glimmerdeck::app {
namespace {

using ui::test::SceneWorld;

class LaunchCoordinatorTest : public processing::test::ProcessingLogTest {};

struct LaunchStep {
    int scene; // which scene model, with its own coordinator
    bool cancelled;
    bool launchedAfter; // that coordinator's hasLaunched afterwards
};

struct LaunchCase {
    const char* name;
    std::vector<LaunchStep> steps;
    int sourceStarts;
    int sceneLaunches; // launches that ran to their end
};

TEST_F(LaunchCoordinatorTest, StartsTheSourcesOnceAndEachScenesFirstLaunchOnce) {
    const std::vector<LaunchCase> cases{
        {"one scene shown twice", {{0, false, true}, {0, false, true}}, 1, 1},
        {"two scenes", {{0, false, true}, {1, false, true}}, 1, 2},
        {"a cancelled first launch", {{0, true, false}, {0, false, true}, {0, false, true}}, 1, 1},
        {"a cancelled launch beside a launched scene", {{0, false, true}, {1, true, false}, {1, false, true}}, 1, 2},
    };
    int index = 0;
    for (const LaunchCase& launchCase : cases) {
        SCOPED_TRACE(launchCase.name);
        const QString caseRoot = path(QStringLiteral("case%1").arg(index++));
        QDir().mkpath(caseRoot + QStringLiteral("/shots"));
        SceneWorld world(caseRoot);
        world.save({QUrl::fromLocalFile(caseRoot + QStringLiteral("/shots"))});
        std::array<std::unique_ptr<ui::MainWindowSceneModel>, 2> models{world.makeModel(), world.makeModel()};
        std::array<app::LaunchCoordinator, 2> coordinators;
        CancellationSource cancellation;
        const qsizetype linesBefore = logMessages().size();

        for (const LaunchStep& step : launchCase.steps) {
            cancellation = CancellationSource();
            if (!step.cancelled) world.beforeScan = {};
            else world.beforeScan = [&] { cancellation.cancel(); };
            blockingWait(coordinators[step.scene].launch(*models[step.scene], true, cancellation.token()));
            EXPECT_EQ(coordinators[step.scene].hasLaunched(), step.launchedAfter);
            EXPECT_TRUE(models[step.scene]->hasBoundScene());
        }

        processing::test::runMainThreadTurns();
        EXPECT_TRUE(world.session.hasStartedSources());
        EXPECT_EQ(logMessages().mid(linesBefore).count(QStringLiteral("fetchDesktopScreenshots() called")),
                  launchCase.sourceStarts);
        EXPECT_TRUE(world.library.handOff().isStarted());
        EXPECT_EQ(std::count(world.launchTiming->phases.begin(), world.launchTiming->phases.end(), LaunchPhase::sceneLaunchEnd),
                  launchCase.sceneLaunches);
    }
}

// Unbinding suspends the search the window was still typing; the next launch of the scene submits it.
TEST_F(LaunchCoordinatorTest, ALaunchAfterUnbindingSubmitsTheSuspendedSearch) {
    SceneWorld world(root());
    const auto model = world.makeModel();
    app::LaunchCoordinator coordinator;
    blockingWait(coordinator.launch(*model, true));
    ASSERT_TRUE(coordinator.hasLaunched());
    ui::SearchViewModel& search = model->searchViewModel();
    search.draftTextDidChange(QStringLiteral("invoice"));

    model->unbindScene();
    EXPECT_TRUE(search.searchText().isEmpty()) << "the typing pause never ended";
    blockingWait(coordinator.launch(*model, true));

    EXPECT_EQ(search.searchText(), QStringLiteral("invoice"));
    EXPECT_EQ(search.draftSearchText(), QStringLiteral("invoice"));
    EXPECT_EQ(search.takeSceneResumeQuery(), std::nullopt) << "taken once";
    // Launching once more resumes nothing.
    search.submitSearch(QString());
    blockingWait(coordinator.launch(*model, true));
    EXPECT_TRUE(search.searchText().isEmpty());
}

} // namespace
} // namespace glimmerdeck::app
