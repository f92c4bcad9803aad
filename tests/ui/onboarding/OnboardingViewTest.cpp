// The first-run window over the real first-run service, settings file and step views, offscreen:
// the footer it renders, the step change with and without motion, and completion from the ready step.
#include "ui/onboarding/OnboardingView.h"

#include "core/TaskHandle.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/ui/DetailGrabPalettes.h"
#include "support/ui/OnboardingRig.h"
#include "ui/onboarding/OnboardingService.h"
#include "ui/onboarding/OnboardingStepTransition.h"
#include "ui/widgets/ControlButton.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

// Shows the whole first-run window and works it as a user would, with clicks on its buttons and
// the Return key, then checks the service, the model and the widgets together. `makeView()` is
// called by each test after it has set up the service or rig, and it chooses whether steps change
// at once or slide. Time for the slide comes from the rig's clock, which a test moves by hand.
// Model preparation is the rig's `readiness` object, whose fields a test sets directly and whose
// `loads` counter tells how often loading was started.
class OnboardingViewTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        QDir().mkpath(path(QStringLiteral("home/Desktop")));
        rig = std::make_unique<glimmerdeck::test::OnboardingRig>(path(QStringLiteral("defaults.ini")));
        service = rig->makeService();
    }
    void TearDown() override {
        // The window goes first because it holds plain pointers to the service, the readiness
        // object and the pulse. Leftover background work is then drained while the service and rig
        // still exist.
        view.reset();
        glimmerdeck::test::drainBackgroundWork();
        service.reset();
        rig.reset();
        TempRootTest::TearDown();
    }

    void makeView(bool reducesMotion) {
        // The pulse is owned by the fixture and lent to the window, so it has to be made before
        // the window and stay alive as long as it does.
        pulse = std::make_unique<ScreenshotPlaceholderPulse>(rig->clock, reducesMotion);
        OnboardingView::Dependencies made;
        made.flow = {.onboarding = service.get(), .readiness = &rig->readiness, .isConnected = {}, .refreshConnectionStatus = {}};
        made.view.lifecycleActions.setActive = [this](bool active) { activeCalls.push_back(active); };
        made.steps.sources.desktopFolder = [this] { return std::optional<QUrl>(QUrl::fromLocalFile(path(QStringLiteral("home/Desktop")))); };
        // The steps, the window and the pulse all get the same clock, so one `advance()` moves
        // them together.
        made.steps.sources.clock = rig->clock;
        made.clock = rig->clock;
        made.pulse = pulse.get();
        view = std::make_unique<OnboardingView>(std::move(made));
        view->resize(900, 700);
        view->show();
        QApplication::setActiveWindow(view.get());
        // Activation arrives asynchronously, and the tests depend on it: one sends a key press to
        // the window and another expects the call that reports it active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        settle();
    }

    static void settle() {
        // Handling one event can post another, such as a layout request after a step change, so a
        // single pass is not enough. The number of passes is fixed, so this does not wait for pool
        // work; tests use `waitUntil` for that.
        for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    }

    void press() {
        QTest::mouseClick(&view->primaryButton(), Qt::LeftButton);
        settle();
    }

    std::unique_ptr<glimmerdeck::test::OnboardingRig> rig;
    std::unique_ptr<OnboardingService> service;
    std::unique_ptr<ScreenshotPlaceholderPulse> pulse;
    std::unique_ptr<OnboardingView> view;
    // Closing the window appends to this list. Members are destroyed in reverse order, which would
    // take the list away before `view`, so `TearDown()` resets the window explicitly while the
    // list is still there.
    std::vector<bool> activeCalls;
};

TEST_F(OnboardingViewTest, TheWelcomeStepShowsNoBackTheCounterAndGetStarted) {
    *rig->assistantPresent = true;
    makeView(true);
    EXPECT_EQ(activeCalls, std::vector<bool>{true});
    EXPECT_TRUE(view->backButton().isHidden());
    EXPECT_EQ(view->primaryButton().text(), QStringLiteral("Get Started"));
    EXPECT_TRUE(view->primaryButton().isEnabled());
    // The client is found asynchronously. Until the answer is in, the assistants step is missing
    // and the flow has three steps, so the total of 4 has to be waited for.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return view->stepCounter().text() == QStringLiteral("Step 1 of 4"); }))
        << "the assistants step shows once a client was found: " << view->stepCounter().text().toStdString();
    EXPECT_TRUE(view->validationText().isHidden());
    EXPECT_TRUE(view->preparationIndicator().isHidden());
    EXPECT_EQ(view->stepView().title().text(), QStringLiteral("Glimmerdeck"));
    // Destroying the window must report it inactive, which balances the one active call from when
    // it was shown.
    view.reset();
    EXPECT_EQ(activeCalls, (std::vector<bool>{true, false}));
}

TEST_F(OnboardingViewTest, WithReduceMotionTheStepChangesAtOnce) {
    makeView(true);
    press();
    EXPECT_EQ(service->currentStep(), OnboardingStep::screenshotSources);
    EXPECT_EQ(view->stepView().step(), OnboardingStep::screenshotSources);
    EXPECT_EQ(view->steps().currentWidget(), &view->stepView());
    // The page of the previous step has been removed, not merely hidden behind the new one.
    EXPECT_EQ(view->steps().count(), 1);
    EXPECT_FALSE(view->transition().isRunning());
    EXPECT_NE(view->stepView().sourcesView(), nullptr);
    // Nothing chosen yet: the validation instead of the button.
    EXPECT_FALSE(view->backButton().isHidden());
    EXPECT_FALSE(view->primaryButton().isEnabled());
    EXPECT_FALSE(view->validationText().isHidden());
    // Exactly one load, and it comes from the press on the welcome step; merely showing the window
    // must not start it a second time.
    EXPECT_EQ(rig->readiness.loads, 1) << "leaving the welcome step starts the preparation";
}

TEST_F(OnboardingViewTest, WithMotionTheStepSlidesOnTheVirtualClock) {
    makeView(false);
    press();
    EXPECT_EQ(view->stepView().step(), OnboardingStep::screenshotSources);
    EXPECT_EQ(view->steps().currentWidget(), &view->stepView()) << "the new step is in place under the picture";
    ASSERT_TRUE(view->transition().isRunning());
    EXPECT_FALSE(view->transition().isHidden());
    // After 120 ms of virtual time the slide must be under way, and after 200 ms more, 320 in all,
    // it must be over. Its duration therefore has to lie between those two values.
    rig->clock->advance(std::chrono::milliseconds(120));
    settle();
    EXPECT_TRUE(view->transition().isRunning());
    EXPECT_GT(view->transition().progress(), 0.0);
    EXPECT_LT(view->transition().progress(), 1.0);
    rig->clock->advance(std::chrono::milliseconds(200));
    // The clock has already passed the end; the wait is for the event loop to deliver the final
    // step.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return !view->transition().isRunning(); }));
    EXPECT_TRUE(view->transition().isHidden());

    QTest::mouseClick(&view->backButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->stepView().step(), OnboardingStep::welcomeOverview);
    // The model remembers the direction of the move, and going back must animate just as going
    // forward does.
    EXPECT_TRUE(view->model().isNavigatingBack());
    EXPECT_TRUE(view->transition().isRunning());
}

TEST_F(OnboardingViewTest, OpenGlimmerdeckCompletesWhileTheModelsStillDownload) {
    // Chosen before the window exists, so the sources step already has a source when it opens and
    // its button is enabled.
    service->setCaptureCopiedImages(true);
    makeView(true);
    press();
    ASSERT_TRUE(view->primaryButton().isEnabled()) << "copied images count as a source";
    rig->readiness.loading = true;
    // Just short of done: 99.9 percent must read 99, not be rounded up to 100 while loading is
    // still going on.
    rig->readiness.fraction = 0.999;
    // The fields above are set without any notice, so the model has to be told to read them again.
    view->model().readinessChanged();
    EXPECT_FALSE(view->preparationIndicator().isHidden());
    // Digits and percent sign come from the locale, as in the window, so the check holds on
    // systems that write them differently.
    EXPECT_EQ(view->preparationPercent().text(), QLocale().toString(99) + QLocale().percent());
    press();
    // One press leads from sources straight to ready, as no client was set up in this test and the
    // assistants step is skipped.
    ASSERT_EQ(service->currentStep(), OnboardingStep::ready);
    ASSERT_NE(view->stepView().readyView(), nullptr);
    EXPECT_TRUE(view->preparationIndicator().isHidden()) << "the ready step's card shows the progress";
    EXPECT_EQ(view->primaryButton().text(), QStringLiteral("Open Glimmerdeck"));
    EXPECT_TRUE(view->primaryButton().isEnabled()) << "text search works without the models";
    // Sent to the window rather than to the button, so this covers the Return key as a way to
    // press the primary action.
    QTest::keyClick(view.get(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(service->isOnboardingCompleted());
    EXPECT_EQ(rig->readiness.loads, 1) << "the download goes on; completing starts no second one";
}

TEST_F(OnboardingViewTest, EveryStepReadsInTheDarkPaletteAndFollowsAPaletteChange) {
    QTemporaryDir grabs;
    ASSERT_TRUE(grabs.isValid());
    // Without a source the button on the sources step would stay disabled and the loop below would
    // never reach the ready step.
    service->setCaptureCopiedImages(true);
    makeView(true);
    const auto lightness = [](const QLabel& label) {
        // Reads the colour from the label's palette instead of from pixels, so antialiased glyph
        // edges cannot blur the result.
        return detailGrabs::luminance(label.palette().color(QPalette::WindowText));
    };
    // Set after the window was built, so the welcome step has to follow a change, whereas the
    // later steps are created under the dark palette.
    view->setPalette(detailGrabs::palette(true));
    // The names serve the trace and the picture files. The step itself advances by the press at
    // the end of each round: welcome, sources, ready.
    for (const char* name : {"welcome", "sources", "ready"}) {
        SCOPED_TRACE(name);
        const QImage grab = view->grab().toImage();
        detailGrabs::save(grab, grabs.path(), QStringLiteral("onboarding-%1-dark.png").arg(QLatin1String(name)));
        EXPECT_GT(lightness(view->stepView().title()), 0.8) << "light text on the dark window";
        // The counter has a lower bound than the title, 0.4 against 0.8, which leaves room for a
        // dimmer secondary colour.
        EXPECT_GT(lightness(view->stepCounter()), 0.4);
        // A point near the corner shows the window's own background, away from text and controls.
        EXPECT_LT(detailGrabs::luminance(grab.pixelColor(4, 4)), 0.2);
        if (view->primaryButton().isEnabled()) press();
        // A step made while dark is dark from the start.
        EXPECT_GT(lightness(view->stepView().title()), 0.8);
    }
    view->setPalette(detailGrabs::palette(false));
    // The step on screen was made under the dark palette, so this shows that its colours were not
    // fixed at creation.
    EXPECT_LT(lightness(view->stepView().title()), 0.2);
    EXPECT_LT(lightness(view->stepCounter()), 0.6);
}

} // namespace
} // namespace glimmerdeck::ui
