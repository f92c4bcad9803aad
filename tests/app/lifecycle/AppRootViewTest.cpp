// The main window's root view over a real library session, real launch coordinators, real content
// views and the first-run state on a real settings file: a first run shows the first run's view and
// starts nothing; going through its steps swaps in the content in place and launches once; a reset
// brings a new first run's view back with a new scene model that launches once when set-up completes
// again, the sources having started once; the window's toolbar follows whichever content is shown.
// After a launch the folders' naming runs, and the introduction to naming shows once.
#include "app/lifecycle/LaunchCoordinator.h"

#include "support/EventLoopWait.h"
#include "support/ui/OnboardingRig.h"
#include "support/ui/SceneWorld.h"

#include "naming/ScreenshotRenamer.h"
#include "sources/PhotosProviderLibraryService.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/naming/ScreenshotNamingIntroduction.h"
#include "ui/onboarding/OnboardingService.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/search/ToolbarSearchBar.h"
#include "ui/widgets/ControlButton.h"
#include "ui/window/ContentView.h"
#include "ui/window/MainWindow.h"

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

// Each test builds its window through makeWindow() and reads the outcome from the recorders below:
// the launch phases, the log, activeCalls, captureSwitches and scenesMade. A test that needs
// set-up already completed writes that key into world->settings before it calls makeWindow().
class AppRootViewTest : public processing::test::ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        QDir().mkpath(path(QStringLiteral("home/Desktop")));
        world = std::make_unique<SceneWorld>(path(QStringLiteral("world")));
    }
    // Tears down in the reverse order of use. The window's callbacks reach into onboarding and
    // world, the onboarding service was given a plain pointer to the renamer, and the renamer was
    // built on the world's settings and clock. Resetting any of these earlier would leave the ones
    // above it with a dangling pointer.
    void TearDown() override {
        window.reset();
        onboarding.reset();
        renamer.reset();
        world.reset();
        ProcessingLogTest::TearDown();
    }

    // Can be called more than once in a test, as another launch over the same settings and
    // session. The caller must reset the window first: the assignment to onboarding below destroys
    // the service that an open window still points to.
    void makeWindow() {
        // Kept across calls, so a second window works with the same renamer while the onboarding
        // service is made anew and reads the settings again.
        if (!renamer)
            renamer = std::make_unique<naming::ScreenshotRenamer>(
                world->settings, [](QUrl, CancellationToken) -> QCoro::Task<QString> { co_return QString(); },
                world->rig.clock);
        onboarding = std::make_unique<ui::OnboardingService>(ui::OnboardingService::Dependencies{
            .userDefaults = world->settings,
            .renamer = renamer.get(),
            .clock = world->rig.clock,
            .notifications = &notifications,
            .setScriptingGuardActive = {},
            .enableScriptingAfterOnboarding = {},
            .detectAssistantClient = {},
        });
        window = std::make_unique<ui::MainWindow>(ui::AppRootView::Dependencies{
            .onboarding = onboarding.get(),
            .makeScene =
                [this] {
                    // Runs once for the first scene and again after a reset, so scenesMade tells
                    // whether the root view reused a scene model or asked for another.
                    auto model = world->makeModel();
                    ++scenesMade;
                    // Shared by the two lambdas below, so the launch and the preparation of the
                    // startup browse act on one coordinator, which lives as long as either lambda
                    // does. A new scene gets a new coordinator and can therefore launch again.
                    auto coordinator = std::make_shared<LaunchCoordinator>();
                    // Taken before the model is moved into the Scene. The move hands over
                    // ownership but leaves the object where it is, so the pointer stays good for
                    // as long as the Scene's owner keeps the model.
                    ui::MainWindowSceneModel* scene = model.get();
                    return ui::AppRootView::Scene{std::move(model),
                                                  [coordinator, scene](CancellationToken token) {
                                                      return coordinator->launch(*scene, true, std::move(token));
                                                  },
                                                  [coordinator, scene] { coordinator->prepareStartupBrowse(*scene); }};
                },
            .makeContent =
                [this](ui::MainWindowSceneModel& scene) {
                    ui::ContentView::Dependencies content;
                    // The content only borrows the scene model, so it has to go before the model
                    // does.
                    content.scene = &scene;
                    content.stateMachine = &world->rig.machine;
                    content.clock = world->rig.clock;
                    return std::make_unique<ui::ContentView>(std::move(content));
                },
            .makeOnboarding =
                [this] {
                    ui::OnboardingView::Dependencies made;
                    made.flow = {.onboarding = onboarding.get(), .readiness = &readiness, .isConnected = {},
                                 .refreshConnectionStatus = {}};
                    // Keeps the order as well as the values: {true} while the first run is on
                    // screen, {true, false} once it has gone.
                    made.view.lifecycleActions.setActive = [this](bool active) { activeCalls.push_back(active); };
                    made.clock = world->rig.clock;
                    return std::make_unique<ui::OnboardingView>(std::move(made));
                },
            .setClipboardCaptureEnabled = [this](bool on) -> QCoro::Task<> {
                captureSwitches.push_back(on);
                // Makes the lambda a coroutine. Without it the body would be a plain function that
                // ends without returning its Task.
                co_return;
            },
            .launchTiming = world->launchTiming,
            .clock = world->rig.clock,
            .homePath = path(QStringLiteral("home")),
        });
        // Starts above the 800 × 600 minimum, so a later resize to 500 × 300 really asks for less
        // than the window allows.
        window->resize(1000, 700);
        window->show();
    }

    ui::AppRootView& root() const { return window->root(); }
    // Welcome, sources (copied images count as a source), ready: "Open Glimmerdeck".
    void goThroughTheFirstRun() {
        readiness.ready = true;
        onboarding->setCaptureCopiedImages(true);
        // Three presses are the limit, one for each step. The loop ends sooner if the view goes,
        // and a step that fails to advance cannot keep it running.
        for (int press = 0; press < 3 && root().onboardingView(); ++press) {
            // Looked up again for each press, because the last click completes set-up and takes
            // the view down with its button.
            ui::ControlButton& primary = root().onboardingView()->primaryButton();
            // A failed assertion here leaves only this helper; the calling test carries on with
            // its own checks.
            ASSERT_TRUE(primary.isEnabled()) << primary.text().toStdString();
            QTest::mouseClick(&primary, Qt::LeftButton);
        }
        processing::test::runMainThreadTurns();
        // An object passed to deleteLater() lives until its DeferredDelete event is handled.
        // Sending those events by hand, for every receiver, makes sure the old view is really gone
        // when the caller looks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The phases are recorded in the world, not in the window, so the counts add up over a test:
    // two launches give 2, even when each had a window of its own.
    long marks(LaunchPhase phase) const {
        return std::count(world->launchTiming->phases.begin(), world->launchTiming->phases.end(), phase);
    }
    qsizetype sourceStarts() const { return logMessages().count(QStringLiteral("fetchDesktopScreenshots() called")); }
    // The toolbar shows with the content only, and holds that content's search bar and no other.
    void expectToolbarFollowsTheRoot() const {
        // The search goes through all descendants, so a bar left behind by an earlier content
        // would make the count 2 and fail the check below.
        const QList<ui::ToolbarSearchBar*> bars = window->toolbar().findChildren<ui::ToolbarSearchBar*>();
        // Returns early because content() can be null here, and the last check dereferences it.
        if (!root().showsContent()) {
            EXPECT_TRUE(window->toolbar().isHidden());
            EXPECT_TRUE(bars.isEmpty());
            return;
        }
        EXPECT_FALSE(window->toolbar().isHidden());
        // Has to stop the helper on a wrong count, since first() must not be called on an empty
        // list.
        ASSERT_EQ(bars.size(), 1);
        EXPECT_EQ(bars.first(), &root().content()->toolbarSearchBar());
    }

    std::unique_ptr<SceneWorld> world;
    // The onboarding service and its view hold plain pointers to this and to readiness. Both are
    // ordinary members, so they outlive everything that TearDown() resets.
    NotificationCenter notifications;
    test::ScriptedOnboardingReadiness readiness;
    std::unique_ptr<naming::ScreenshotRenamer> renamer;
    std::unique_ptr<ui::OnboardingService> onboarding;
    std::vector<bool> activeCalls;
    std::unique_ptr<ui::MainWindow> window;
    int scenesMade = 0;
    // Declared after the window that writes to it, so it would be destroyed first; the reset in
    // TearDown() is what ends the callbacks in time.
    std::vector<bool> captureSwitches;
};

TEST_F(AppRootViewTest, AFirstRunShowsTheFirstRunAndLaunchesNothing) {
    makeWindow();
    // Gives a launch that was wrongly queued the chance to run, so the zero counts below mean
    // something.
    processing::test::runMainThreadTurns();

    ASSERT_NE(root().onboardingView(), nullptr);
    EXPECT_EQ(root().currentWidget(), root().onboardingView());
    EXPECT_EQ(activeCalls, std::vector<bool>{true}) << "the scripting guard knows it is on screen";
    EXPECT_EQ(root().content(), nullptr);
    EXPECT_FALSE(root().sceneModel().hasBoundScene());
    EXPECT_FALSE(world->session.hasStartedSources());
    EXPECT_EQ(marks(LaunchPhase::rootTask), 0);
    EXPECT_TRUE(captureSwitches.empty());
    expectToolbarFollowsTheRoot();
    // The window stays at least 800 × 600, the page as the content.
    window->resize(500, 300);
    EXPECT_GE(window->width(), 800);
    EXPECT_GE(window->height(), 600);
}

TEST_F(AppRootViewTest, FinishingTheFirstRunSwitchesInPlaceAndLaunchesOnce) {
    makeWindow();
    processing::test::runMainThreadTurns();
    ui::AppRootView* const rootBefore = &root();

    goThroughTheFirstRun();

    const Settings& settings = *world->settings;
    EXPECT_EQ(settings.boolValue(ui::OnboardingService::onboardingCompletedKey), std::optional<bool>(true));
    EXPECT_EQ(root().onboardingView(), nullptr) << "the first run's view went";
    EXPECT_EQ(activeCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(&window->root(), rootBefore) << "the same window and root view";
    ASSERT_NE(root().content(), nullptr);
    EXPECT_TRUE(root().showsContent());
    expectToolbarFollowsTheRoot();

    ASSERT_TRUE(waitUntil([&] { return marks(LaunchPhase::sceneLaunchEnd) == 1; }));
    // The wait above ends at the first launch. These extra turns let a second one show itself
    // before the count is checked again.
    processing::test::runMainThreadTurns();
    EXPECT_EQ(marks(LaunchPhase::sceneLaunchEnd), 1);
    EXPECT_EQ(marks(LaunchPhase::rootTask), 1);
    EXPECT_TRUE(world->session.hasStartedSources());
    EXPECT_TRUE(root().sceneModel().hasBoundScene());
    EXPECT_EQ(captureSwitches, std::vector<bool>{true}) << "capture follows the choice once set-up completes";
    EXPECT_EQ(scenesMade, 1);
    EXPECT_EQ(root().namingIntroduction(), nullptr) << "never right after the first run";
}

TEST_F(AppRootViewTest, AResetBringsThePageBackWithANewSceneModelThatLaunchesOnceCompletedAgain) {
    world->settings->setBool(ui::OnboardingService::onboardingCompletedKey, true);
    makeWindow();
    ASSERT_TRUE(root().showsContent()) << "set up before: the content at once";
    ASSERT_TRUE(waitUntil([&] { return marks(LaunchPhase::sceneLaunchEnd) == 1; }));
    EXPECT_TRUE(captureSwitches.empty()) << "capture is resumed at launch, not switched";
    // A QPointer turns null when its object is destroyed, so the test can ask whether the old
    // model and content are gone without touching freed memory.
    QPointer<ui::MainWindowSceneModel> firstModel = &root().sceneModel();
    QPointer<ui::ContentView> firstContent = root().content();
    // Must be listening before the reset, as the signal is sent while the views are being swapped.
    QSignalSpy firstUnbound(firstModel.data(), &ui::MainWindowSceneModel::startupBrowseSceneLifetimeChanged);

    world->settings->remove(ui::OnboardingService::onboardingCompletedKey); // as the full data reset does
    onboarding->reloadFromDefaults();

    // Checked with no event loop turn in between: the swap happens within reloadFromDefaults().
    // The old content must be gone by then too, while the old model may take a little longer.
    ASSERT_NE(root().onboardingView(), nullptr);
    EXPECT_EQ(root().currentWidget(), root().onboardingView());
    EXPECT_EQ(onboarding->currentStep(), ui::OnboardingStep::welcomeOverview);
    EXPECT_GE(firstUnbound.count(), 1) << "the old scene model was unbound";
    EXPECT_TRUE(firstContent.isNull());
    EXPECT_TRUE(waitUntil([&] { return firstModel.isNull(); })) << "and replaced";
    EXPECT_EQ(scenesMade, 2);
    EXPECT_FALSE(root().sceneModel().hasBoundScene());
    expectToolbarFollowsTheRoot();
    processing::test::runMainThreadTurns();
    EXPECT_EQ(marks(LaunchPhase::sceneLaunchEnd), 1) << "nothing launches before set-up completes again";

    // Switched off here and on again by the helper, both before set-up completes. The single true
    // in captureSwitches shows that only the choice standing at completion is acted on.
    onboarding->setCaptureCopiedImages(false);
    goThroughTheFirstRun();
    ASSERT_TRUE(root().showsContent());
    expectToolbarFollowsTheRoot();
    ASSERT_TRUE(waitUntil([&] { return marks(LaunchPhase::sceneLaunchEnd) == 2; }));
    processing::test::runMainThreadTurns();
    EXPECT_EQ(marks(LaunchPhase::sceneLaunchEnd), 2);
    EXPECT_TRUE(root().sceneModel().hasBoundScene());
    EXPECT_EQ(sourceStarts(), 1) << "the sources start once per session";
    EXPECT_EQ(captureSwitches, std::vector<bool>{true});

    // The window's content goes away with the root view: its scene model is unbound.
    QSignalSpy secondUnbound(&root().sceneModel(), &ui::MainWindowSceneModel::startupBrowseSceneLifetimeChanged);
    window.reset();
    EXPECT_GE(secondUnbound.count(), 1);
}

TEST_F(AppRootViewTest, TheIntroductionToNamingShowsOnceAtALaunchThatHasNotShownIt) {
    world->settings->setBool(ui::OnboardingService::onboardingCompletedKey, true);
    makeWindow();
    ASSERT_TRUE(waitUntil([&] { return root().namingIntroduction() != nullptr; }));
    EXPECT_TRUE(root().namingIntroduction()->isVisible());
    EXPECT_EQ(root().namingIntroduction()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(world->settings->boolValue(ui::OnboardingService::namingIntroductionKey), std::optional<bool>(true))
        << "seen as soon as it is on screen";
    root().namingIntroduction()->confirmButton().click();
    EXPECT_TRUE(waitUntil([&] { return root().namingIntroduction() == nullptr; }));

    // The next launch has seen it.
    window.reset();
    makeWindow();
    // One launch for each of the two windows. Waiting for the second to end, then running more
    // turns, gives the introduction time to appear if it were going to.
    ASSERT_TRUE(waitUntil([&] { return marks(LaunchPhase::sceneLaunchEnd) == 2; }));
    processing::test::runMainThreadTurns();
    EXPECT_EQ(root().namingIntroduction(), nullptr);
}

TEST_F(AppRootViewTest, TheFoldersNamingRunsAfterTheLaunch) {
    // A choice left for a folder that is not watched: the run drops it and removes the key.
    world->settings->setBool(ui::OnboardingService::onboardingCompletedKey, true);
    // Marks the introduction as seen, so it does not open during this launch.
    world->settings->setBool(ui::OnboardingService::namingIntroductionKey, true);
    // The folder exists on disk, so its choice is dropped for not being watched and not for being
    // missing.
    QDir().mkpath(path(QStringLiteral("elsewhere")));
    QVariantMap choices;
    choices.insert(path(QStringLiteral("elsewhere")), QDateTime::currentDateTimeUtc());
    world->settings->setVariantMap(ui::OnboardingService::existingNamingKey, choices);
    makeWindow();
    // Proves that the service loaded the choice; otherwise the empty list at the end would pass
    // without any run having taken place.
    ASSERT_FALSE(onboarding->existingNamingFolders().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return marks(LaunchPhase::sceneLaunchEnd) == 1; }));
    EXPECT_TRUE(waitUntil([&] { return !world->settings->contains(ui::OnboardingService::existingNamingKey); }));
    EXPECT_TRUE(onboarding->existingNamingFolders().isEmpty());
}

} // namespace
} // namespace glimmerdeck::app
