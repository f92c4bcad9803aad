// The main window's root view over a real library session, real launch coordinators, real content
// views and the first-run state on a real settings file: a first run shows the set-up page and starts
// nothing; "Get Started" writes the default sources, swaps in the content in place and launches once;
// a reset brings the page back with a new scene model that launches once when set-up completes again,
// the sources having started once; the window's toolbar follows whichever content is shown.
#include "app/DefaultSources.h"
#include "app/LaunchCoordinator.h"

#include "support/EventLoopWait.h"
#include "support/ui/SceneWorld.h"

#include "sources/PhotosProviderLibraryService.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/ContentView.h"
#include "ui/FirstRunPage.h"
#include "ui/MainWindow.h"
#include "ui/OnboardingService.h"
#include "ui/ToolbarSearchBar.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>

namespace glimmerdeck::app {
namespace {

using glimmerdeck::test::waitUntil;
using ui::test::SceneWorld;

// The closures given to the window write into this fixture: scenesMade counts the scene models
// handed out, and captureSwitches keeps each capture switch in call order.
class AppRootViewTest : public processing::test::ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        QDir().mkpath(path(QStringLiteral("home/Desktop")));
        world = std::make_unique<SceneWorld>(path(QStringLiteral("world")));
    }
    // The order matters: the window holds a raw pointer to the onboarding service and closures
    // that read the world, so it goes first, and the world goes last, before the base class cleans
    // up.
    void TearDown() override {
        window.reset();
        onboarding.reset();
        world.reset();
        ProcessingLogTest::TearDown();
    }

    // Call this after writing the test's settings. The root shows either the page or the content
    // as soon as it is built, depending on whether set-up is already recorded as completed.
    void makeWindow() {
        onboarding = std::make_unique<ui::OnboardingService>(world->settings);
        window = std::make_unique<ui::MainWindow>(ui::AppRootView::Dependencies{
            .onboarding = onboarding.get(),
            .makeScene =
                [this] {
                    // Every scene gets its own coordinator, which the launch closure keeps alive
                    // by sharing its ownership. The raw scene pointer is taken before the model is
                    // moved into the Scene; the model stays at the same address, but the local
                    // variable can no longer be used to reach it.
                    auto model = world->makeModel();
                    ++scenesMade;
                    auto coordinator = std::make_shared<LaunchCoordinator>();
                    ui::MainWindowSceneModel* scene = model.get();
                    return ui::AppRootView::Scene{std::move(model), [coordinator, scene](CancellationToken token) {
                                                      return coordinator->launch(*scene, true, std::move(token));
                                                  }};
                },
            .makeContent =
                [this](ui::MainWindowSceneModel& scene) {
                    ui::ContentView::Dependencies content;
                    content.scene = &scene;
                    content.stateMachine = &world->rig.machine;
                    content.clock = world->rig.clock;
                    return std::make_unique<ui::ContentView>(std::move(content));
                },
            .applyDefaultSources = [this] { writeDefaultSources(*world->settings); },
            .setClipboardCaptureEnabled = [this](bool on) -> QCoro::Task<> {
                // A QCoro task starts running when it is called, so the value is recorded at once,
                // whether or not the caller awaits the task.
                captureSwitches.push_back(on);
                co_return;
            },
            .launchTiming = world->launchTiming,
        });
        window->resize(1000, 700);
        window->show();
    }

    ui::AppRootView& root() const { return window->root(); }
    // Counts over the whole test, across all scenes: after a reset and a second launch, the count
    // for a finished launch is 2, not 1.
    long marks(LaunchPhase phase) const {
        return std::count(world->launchTiming->phases.begin(), world->launchTiming->phases.end(), phase);
    }
    // Relies on the exact log text; if the library words that message differently, the count drops
    // to 0.
    qsizetype sourceStarts() const { return logMessages().count(QStringLiteral("fetchDesktopScreenshots() called")); }
    // The toolbar shows with the content only, and holds that content's search bar and no other.
    void expectToolbarFollowsTheRoot() const {
        // The search covers all descendants, so a bar left over from earlier content would be
        // counted as a second one. A failed ASSERT in this helper leaves only the helper, and the
        // calling test goes on.
        const QList<ui::ToolbarSearchBar*> bars = window->toolbar().findChildren<ui::ToolbarSearchBar*>();
        if (!root().showsContent()) {
            EXPECT_TRUE(window->toolbar().isHidden());
            EXPECT_TRUE(bars.isEmpty());
            return;
        }
        EXPECT_FALSE(window->toolbar().isHidden());
        ASSERT_EQ(bars.size(), 1);
        EXPECT_EQ(bars.first(), &root().content()->toolbarSearchBar());
    }

    std::unique_ptr<SceneWorld> world;
    std::unique_ptr<ui::OnboardingService> onboarding;
    std::unique_ptr<ui::MainWindow> window;
    int scenesMade = 0;
    std::vector<bool> captureSwitches;
};

TEST_F(AppRootViewTest, AFirstRunShowsTheSetUpPageAndLaunchesNothing) {
    makeWindow();
    // Gives queued work a chance to run, so that the zero counts below mean nothing was launched
    // rather than nothing was launched yet.
    processing::test::runMainThreadTurns();

    EXPECT_EQ(root().currentWidget(), &root().firstRunPage());
    EXPECT_EQ(root().content(), nullptr);
    EXPECT_FALSE(root().sceneModel().hasBoundScene());
    EXPECT_FALSE(world->session.hasStartedSources());
    EXPECT_EQ(marks(LaunchPhase::rootTask), 0);
    EXPECT_TRUE(captureSwitches.empty());
    expectToolbarFollowsTheRoot();
    // The window stays at least 800 × 600, the page as the content.
    window->resize(500, 300);
    // The request for 500 × 300 must be held at the minimum size.
    EXPECT_GE(window->width(), 800);
    EXPECT_GE(window->height(), 600);
}

TEST_F(AppRootViewTest, GetStartedWritesTheDefaultSourcesSwitchesInPlaceAndLaunchesOnce) {
    // Stored before set-up, this choice is the value passed to the capture switch on completion.
    // The reset test leaves it unset and gets false instead.
    world->settings->setBool(ui::OnboardingService::captureCopiedImagesKey, true);
    makeWindow();
    processing::test::runMainThreadTurns();
    ui::AppRootView* const rootBefore = &root();

    QTest::mouseClick(&root().firstRunPage().getStartedButton(), Qt::LeftButton);

    // The click is delivered synchronously, so the settings and the new content are checked
    // without waiting. Only the launch itself needs the event loop.
    const Settings& settings = *world->settings;
    EXPECT_EQ(settings.boolValue(sources::PhotosProviderLibraryService::enabledKey), std::optional<bool>(true));
    EXPECT_EQ(settings.stringValue(sources::ScreenshotLibrary::desktopFolderPathKey), path(QStringLiteral("home/Desktop")));
    EXPECT_TRUE(settings.dataValue(sources::ScreenshotLibrary::desktopFolderBookmarkKey).has_value());
    EXPECT_EQ(settings.boolValue(ui::OnboardingService::onboardingCompletedKey), std::optional<bool>(true));
    EXPECT_EQ(&window->root(), rootBefore) << "the same window and root view";
    ASSERT_NE(root().content(), nullptr);
    EXPECT_TRUE(root().showsContent());
    expectToolbarFollowsTheRoot();

    ASSERT_TRUE(waitUntil([&] { return marks(LaunchPhase::sceneLaunchEnd) == 1; }));
    // The wait ends at the first finished launch; these further turns give an unwanted second one
    // time to show in the count.
    processing::test::runMainThreadTurns();
    EXPECT_EQ(marks(LaunchPhase::sceneLaunchEnd), 1);
    EXPECT_EQ(marks(LaunchPhase::rootTask), 1);
    EXPECT_TRUE(world->session.hasStartedSources());
    EXPECT_TRUE(root().sceneModel().hasBoundScene());
    EXPECT_EQ(captureSwitches, std::vector<bool>{true}) << "capture follows the choice once set-up completes";
    // The scene model made while the page was showing is the one that launches; completing set-up
    // does not make another.
    EXPECT_EQ(scenesMade, 1);
}

TEST_F(AppRootViewTest, AResetBringsThePageBackWithANewSceneModelThatLaunchesOnceCompletedAgain) {
    world->settings->setBool(ui::OnboardingService::onboardingCompletedKey, true);
    makeWindow();
    ASSERT_TRUE(root().showsContent()) << "set up before: the content at once";
    ASSERT_TRUE(waitUntil([&] { return marks(LaunchPhase::sceneLaunchEnd) == 1; }));
    EXPECT_TRUE(captureSwitches.empty()) << "capture is resumed at launch, not switched";
    // QPointer turns null when its object is destroyed, so these show whether the old model and
    // content are really gone. The spy is connected before the reset and keeps its count after the
    // model has died.
    QPointer<ui::MainWindowSceneModel> firstModel = &root().sceneModel();
    QPointer<ui::ContentView> firstContent = root().content();
    QSignalSpy firstUnbound(firstModel.data(), &ui::MainWindowSceneModel::startupBrowseSceneLifetimeChanged);

    world->settings->remove(ui::OnboardingService::onboardingCompletedKey); // as the full data reset does
    // Removing the key changes only the stored settings; the service has to read them again before
    // the root goes back to the page.
    onboarding->reloadFromDefaults();

    EXPECT_EQ(root().currentWidget(), &root().firstRunPage());
    EXPECT_GE(firstUnbound.count(), 1) << "the old scene model was unbound";
    EXPECT_TRUE(firstContent.isNull());
    // The content is gone as soon as the reload returns, while the model may take some event loop
    // turns to be destroyed, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return firstModel.isNull(); })) << "and replaced";
    // One scene came with the window and one with the reset, so the replacement exists before
    // set-up is completed again.
    EXPECT_EQ(scenesMade, 2);
    EXPECT_FALSE(root().sceneModel().hasBoundScene());
    expectToolbarFollowsTheRoot();
    processing::test::runMainThreadTurns();
    EXPECT_EQ(marks(LaunchPhase::sceneLaunchEnd), 1) << "nothing launches before set-up completes again";

    QTest::mouseClick(&root().firstRunPage().getStartedButton(), Qt::LeftButton);
    ASSERT_TRUE(root().showsContent());
    expectToolbarFollowsTheRoot();
    ASSERT_TRUE(waitUntil([&] { return marks(LaunchPhase::sceneLaunchEnd) == 2; }));
    processing::test::runMainThreadTurns();
    EXPECT_EQ(marks(LaunchPhase::sceneLaunchEnd), 2);
    EXPECT_TRUE(root().sceneModel().hasBoundScene());
    // Two scenes have launched by now, but both use the same session, whose sources were started
    // by the first launch.
    EXPECT_EQ(sourceStarts(), 1) << "the sources start once per session";
    // A single entry: the first launch switched nothing, and completing set-up again switched
    // once.
    EXPECT_EQ(captureSwitches, std::vector<bool>{false});

    // The window's content goes away with the root view: its scene model is unbound.
    QSignalSpy secondUnbound(&root().sceneModel(), &ui::MainWindowSceneModel::startupBrowseSceneLifetimeChanged);
    // The spy had to be connected first, because root() goes through the window pointer, which is
    // null from here on. The later reset in TearDown then does nothing.
    window.reset();
    EXPECT_GE(secondUnbound.count(), 1);
}

} // namespace
} // namespace glimmerdeck::app
