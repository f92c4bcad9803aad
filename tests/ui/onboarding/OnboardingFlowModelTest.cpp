// The first-run window's rules over the real first-run service and settings file: what the footer
// shows at each step, when the model preparation starts, and when a failed one is tried again.
#include "ui/onboarding/OnboardingFlowModel.h"

#include "core/TaskHandle.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/ui/OnboardingRig.h"
#include "ui/onboarding/OnboardingService.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace glimmerdeck::ui {
namespace {

using Status = OnboardingFlowModel::StatusArea;

// Runs the model over a real service and a scripted readiness. The model gets raw pointers to
// both, and callbacks into this fixture, so the fixture decides how long everything lives.
class OnboardingFlowModelTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        rig = std::make_unique<glimmerdeck::test::OnboardingRig>(path(QStringLiteral("defaults.ini")));
    }
    void TearDown() override {
        // The loads the model started run first: they call on the readiness.
        model.reset();
        glimmerdeck::test::drainBackgroundWork();
        // The model is already gone here, so nothing still points at the service, and the rig that
        // made the service goes last.
        service.reset();
        rig.reset();
        TempRootTest::TearDown();
    }

    // With or without an assistant client, detected as the window does when shown.
    void makeModel(bool assistant = false) {
        // The service comes first because the model is handed its bare pointer, and its steps are
        // already detected when the model is built.
        makeService(assistant);
        model = std::make_unique<OnboardingFlowModel>(OnboardingFlowModel::Dependencies{
            .onboarding = service.get(),
            .readiness = &rig->readiness,
            .isConnected = [this] { return connected; },
            .refreshConnectionStatus = [this] { ++connectionRefreshes; },
        });
    }

    // Whether a client is present has to be set before detection runs, as detection decides which
    // steps the service offers.
    void makeService(bool assistant) {
        *rig->assistantPresent = assistant;
        service = rig->makeService();
        detect();
    }

    // Runs the detection to its end, so the available steps are settled when this returns. It can
    // be called again on the same service to find a client that appeared later.
    void detect() {
        const auto detecting =
            TaskHandle::start([onboarding = service.get()](CancellationToken) { return onboarding->refreshAvailableSteps(); });
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return detecting->isFinished(); }));
    }

    // Lets the tasks the model started run.
    static void settle() {
        // More than one turn, because a task the model started can queue a further one.
        for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    }

    // The value changes before the model is told, because the model gets it by calling back into
    // the fixture. Told first, it could read the old value.
    void setConnected(bool value) {
        connected = value;
        model->connectivityChanged();
        settle();
    }

    // Declared in order of dependence, so destruction runs the other way: model, service, rig.
    std::unique_ptr<glimmerdeck::test::OnboardingRig> rig;
    std::unique_ptr<OnboardingService> service;
    std::unique_ptr<OnboardingFlowModel> model;
    bool connected = true;
    // Counts the model's requests to look at the network again. It starts at 0 for each test and
    // is not reset within one.
    int connectionRefreshes = 0;
};

TEST_F(OnboardingFlowModelTest, TheFooterFollowsTheStepTheSourcesAndTheReadiness) {
    // The five flags of a row are photos, folder, copied images, loading and ready, in that order.
    // In "sources, a folder, loading" the second and fourth are true, which gives an enabled
    // "Continue" with the preparing status.
    struct Case {
        const char* name;
        OnboardingStep step;
        bool photos = false;
        bool folder = false;
        bool capture = false;
        bool loading = false;
        bool ready = false;
        QString title;
        bool enabled;
        Status status;
    };
    const QString start = QStringLiteral("Get Started"), go = QStringLiteral("Continue"),
                  open = QStringLiteral("Open Glimmerdeck");
    // Among these rows, a missing source outranks loading: with nothing chosen the status stays
    // validation and the button off, whether or not the models load. The welcome and ready steps
    // show no status even while loading.
    const std::vector<Case> cases{
        {"welcome", OnboardingStep::welcomeOverview, false, false, false, false, false, start, true, Status::none},
        {"welcome while loading", OnboardingStep::welcomeOverview, false, false, false, true, false, start, true, Status::none},
        {"sources, nothing chosen", OnboardingStep::screenshotSources, false, false, false, false, false, go, false,
         Status::validation},
        {"sources, nothing chosen, loading", OnboardingStep::screenshotSources, false, false, false, true, false, go, false,
         Status::validation},
        {"sources, photos", OnboardingStep::screenshotSources, true, false, false, false, false, go, true, Status::none},
        {"sources, a folder", OnboardingStep::screenshotSources, false, true, false, false, false, go, true, Status::none},
        {"sources, copied images", OnboardingStep::screenshotSources, false, false, true, false, false, go, true, Status::none},
        {"sources, a folder, loading", OnboardingStep::screenshotSources, false, true, false, true, false, go, true,
         Status::preparing},
        {"assistants", OnboardingStep::assistants, false, false, false, false, false, go, true, Status::none},
        {"assistants, loading", OnboardingStep::assistants, false, false, false, true, false, go, true, Status::preparing},
        // Text search needs no model: the ready step does not hold the person until the download ends.
        {"ready, not ready", OnboardingStep::ready, true, false, false, false, false, open, true, Status::none},
        {"ready, loading", OnboardingStep::ready, true, false, false, true, false, open, true, Status::none},
        {"ready, ready", OnboardingStep::ready, true, false, false, false, true, open, true, Status::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings file is shared by all rows, so it is emptied to keep one row's sources and
        // step out of the next.
        rig->settings->clear();
        // Set before the model is built, so its first look at the readiness already sees this
        // row's values.
        rig->readiness.loading = c.loading;
        rig->readiness.ready = c.ready;
        // A client is present in all rows; without one the assistants step would not be available
        // and its rows could not be tested.
        makeModel(true);
        service->setCaptureCopiedImages(c.capture);
        model->setPhotosLibraryEnabled(c.photos);
        model->setHasSelectedDesktopFolder(c.folder);
        service->setCurrentStep(c.step);
        // Read after the sources and the step are all in place, so no row is judged on a half-made
        // state.
        const OnboardingFlowModel::Footer& footer = model->footer();
        EXPECT_EQ(footer.primaryTitle, c.title);
        EXPECT_EQ(footer.isPrimaryEnabled, c.enabled);
        EXPECT_EQ(footer.status, c.status);
        // Back is offered on all steps but the first, whatever else the row sets.
        EXPECT_EQ(footer.showsBack, c.step != OnboardingStep::welcomeOverview);
    }
}

TEST_F(OnboardingFlowModelTest, TheCounterCountsTheAvailableSteps) {
    struct Case {
        const char* name;
        bool assistant;
        OnboardingStep step;
        QString counter;
    };
    // Three steps without a client, four with one, so the ready step moves from third to fourth. A
    // step that is not available counts as the first: assistants without a client reads "Step 1 of
    // 3".
    const std::vector<Case> cases{
        {"welcome of three", false, OnboardingStep::welcomeOverview, QStringLiteral("Step 1 of 3")},
        {"welcome of four", true, OnboardingStep::welcomeOverview, QStringLiteral("Step 1 of 4")},
        {"ready of three", false, OnboardingStep::ready, QStringLiteral("Step 3 of 3")},
        {"assistants of four", true, OnboardingStep::assistants, QStringLiteral("Step 3 of 4")},
        {"a step not available", false, OnboardingStep::assistants, QStringLiteral("Step 1 of 3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are not cleared between rows here; each row sets its own step, which
        // replaces what the last one left.
        makeModel(c.assistant);
        service->setCurrentStep(c.step);
        const OnboardingFlowModel::Footer& footer = model->footer();
        EXPECT_EQ(OnboardingFlowModel::stepCounterText(footer.stepNumber, footer.stepCount), c.counter);
    }
}

TEST_F(OnboardingFlowModelTest, AClientFoundLaterAddsItsStepToTheCounter) {
    makeModel(false);
    service->setCurrentStep(OnboardingStep::ready);
    ASSERT_EQ(model->footer().stepCount, 3);
    // Watched from here on, so the signals of building the model and choosing the step are not
    // counted.
    QSignalSpy changes(model.get(), &OnboardingFlowModel::footerChanged);
    *rig->assistantPresent = true;
    // The same service detects again and the model hears of it through the service. The ready step
    // goes from 3 of 3 to 4 of 4, and both numbers must arrive in one signal.
    detect();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model->footer().stepNumber, 4);
    EXPECT_EQ(model->footer().stepCount, 4);
}

TEST_F(OnboardingFlowModelTest, GetStartedStartsOneLoadThatGoingBackAndForthDoesNotRepeat) {
    makeModel();
    // Showing the window on the welcome step must not load anything; the settle gives a wrongly
    // started load the chance to be counted.
    model->appeared();
    settle();
    EXPECT_EQ(rig->readiness.loads, 0) << "nothing on the welcome step";

    model->goForward();
    settle();
    EXPECT_EQ(service->currentStep(), OnboardingStep::screenshotSources);
    EXPECT_EQ(rig->readiness.loads, 1);
    // One refresh goes with the one load. The welcome step, already shown by then, asked for none.
    EXPECT_EQ(connectionRefreshes, 1) << "the network is looked at again first";
    EXPECT_TRUE(model->hasStartedModelDownload());

    model->goBack();
    EXPECT_EQ(service->currentStep(), OnboardingStep::welcomeOverview);
    EXPECT_TRUE(model->isNavigatingBack());
    // This is the second move onto the sources step. The direction flag turns round again, but the
    // count of loads stays at 1.
    model->goForward();
    settle();
    EXPECT_FALSE(model->isNavigatingBack());
    EXPECT_EQ(rig->readiness.loads, 1);
}

TEST_F(OnboardingFlowModelTest, AWindowOpenedPastTheWelcomeStepStartsWhenShownUnlessReady) {
    for (const bool ready : {false, true}) {
        SCOPED_TRACE(ready ? "ready" : "not ready");
        // Both rounds use the same rig, so the count of the first would otherwise carry over into
        // the second.
        rig->readiness.loads = 0;
        rig->readiness.ready = ready;
        // The service is made without a model here, so that the step can be set before the model
        // exists, as when a window opens on a saved step.
        makeService(true);
        service->setCurrentStep(OnboardingStep::assistants); // before the window
        // Both network callbacks are left empty, so this also checks that the model starts its
        // load without them.
        model = std::make_unique<OnboardingFlowModel>(OnboardingFlowModel::Dependencies{
            .onboarding = service.get(), .readiness = &rig->readiness, .isConnected = {}, .refreshConnectionStatus = {}});
        // Gives a load queued by the constructor time to run, so that the zero below means
        // something.
        settle();
        EXPECT_EQ(rig->readiness.loads, 0) << "not before it is shown";
        model->appeared();
        settle();
        EXPECT_EQ(rig->readiness.loads, ready ? 0 : 1);
        EXPECT_EQ(model->hasStartedModelDownload(), !ready);
    }
}

TEST_F(OnboardingFlowModelTest, TheCardsActionsLoadAndRetryEveryTime) {
    makeModel();
    // Two direct starts must give two loads, unlike moving forward twice, which loads once. The
    // flag that prevents the repeat there is not set by these calls.
    model->startModelDownload();
    model->startModelDownload();
    model->retryModelDownload();
    settle();
    EXPECT_EQ(rig->readiness.loads, 2);
    EXPECT_EQ(rig->readiness.retries, 1);
    // Three calls but two refreshes, the same number as the loads.
    EXPECT_EQ(connectionRefreshes, 2);
    EXPECT_FALSE(model->hasStartedModelDownload()) << "the card sets the flag itself";
}

// Each row loses the network and regains it. A retry needs three things at once: a failure,
// nothing loading, and a step past the welcome one; the last three rows each lack one of them.
TEST_F(OnboardingFlowModelTest, TheNetworkComingBackRetriesOnlyAFailureWithNothingLoadingPastTheWelcomeStep) {
    struct Case {
        const char* name;
        OnboardingStep step;
        QString error;
        bool loading;
        int retries;
    };
    const QString failure = QStringLiteral("The download failed.");
    const std::vector<Case> cases{
        {"a failure on the sources step", OnboardingStep::screenshotSources, failure, false, 1},
        {"a failure on the ready step", OnboardingStep::ready, failure, false, 1},
        {"a failure while loading again", OnboardingStep::ready, failure, true, 0},
        {"no failure", OnboardingStep::ready, {}, false, 0},
        {"a failure on the welcome step", OnboardingStep::welcomeOverview, failure, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rig outlives the row, so its count is set back before the next one.
        rig->readiness.retries = 0;
        rig->readiness.error = c.error;
        rig->readiness.loading = c.loading;
        // Set directly, without telling anyone, so each row's model is built while connected and
        // the loss below is a real change.
        connected = true;
        makeModel();
        service->setCurrentStep(c.step);
        setConnected(false);
        EXPECT_EQ(rig->readiness.retries, 0) << "losing the network retries nothing";
        EXPECT_FALSE(model->presentation().isConnected);
        setConnected(true);
        setConnected(true); // no change: nothing more
        // For a failure on the ready step the count goes 0 on the loss, 1 on the return, and still
        // 1 after the repeated notice.
        EXPECT_EQ(rig->readiness.retries, c.retries);
        EXPECT_TRUE(model->presentation().isConnected);
    }
}

TEST_F(OnboardingFlowModelTest, ThePresentationCarriesTheReadingsAndChangesOnlyWhenTheyDo) {
    makeModel();
    // Four changes are counted over the whole test: loading at 0.42, the failure, its new wording
    // once both models are ready, and the progress falling back to 0.
    QSignalSpy changes(model.get(), &OnboardingFlowModel::presentationChanged);
    rig->readiness.loading = true;
    rig->readiness.fraction = 0.42;
    model->readinessChanged();
    // The same readings a second time, which must pass without a signal.
    model->readinessChanged();
    EXPECT_EQ(changes.count(), 1);
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(model->presentation(), (SetupStepPresentation{.isLoading = true, .progress = 0.42, .isReady = false,
                                                            .errorMessage = std::nullopt, .isConnected = true}));
    rig->readiness.loading = false;
    rig->readiness.error = QStringLiteral("Missing files.");
    model->readinessChanged();
    // The card says what to do; the technical account is its tooltip.
    EXPECT_EQ(model->presentation().errorMessage,
              std::optional<QString>(QStringLiteral("Search by meaning is off until the models are downloaded.")));
    // The raw error is kept beside the friendlier message, not lost to it.
    EXPECT_EQ(model->presentation().errorDetail, QStringLiteral("Missing files."));
    // A failure that is no search model's reads as itself.
    rig->readiness.search.semantic.phase = models::SearchModelStatus::Phase::ready;
    // With both search models ready, the failure can no longer be theirs, so the raw text moves up
    // to be the message itself.
    rig->readiness.search.visual.phase = models::SearchModelStatus::Phase::ready;
    model->readinessChanged();
    EXPECT_EQ(model->presentation().errorMessage, std::optional<QString>(QStringLiteral("Missing files.")));

    // Not a number is unequal even to itself, so comparing raw readings would find a change at
    // each notice. Two notices are sent to show that the second is silent.
    rig->readiness.fraction = std::numeric_limits<double>::quiet_NaN();
    model->readinessChanged();
    model->readinessChanged();
    EXPECT_EQ(model->presentation().progress, 0.0);
    EXPECT_EQ(changes.count(), 4) << "not a number settles as 0, so it does not announce itself again";
}

TEST_F(OnboardingFlowModelTest, PercentagesAreTruncatedClampedAndSafeForAnyNumber) {
    // A default-constructed locale is a copy of the current default, so this keeps what has to be
    // put back at the end.
    const QLocale saved;
    // The sign, its spacing and the digits of a percentage depend on the locale; the expected
    // texts are the American English ones.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In doubles 0.29 * 100 is slightly below 29, so cutting off the plain product would give 28
    // where 29 is wanted. A real 0.999 must still stay at 99, not round up to 100. Converting an
    // infinity or not a number straight to an integer is undefined in C++, so these need a case of
    // their own.
    const std::vector<std::pair<double, QString>> cases{
        {0, QStringLiteral("0%")},        {0.42, QStringLiteral("42%")}, {0.29, QStringLiteral("29%")},
        {0.999, QStringLiteral("99%")},   {1, QStringLiteral("100%")},   {1.5, QStringLiteral("100%")},
        {-0.2, QStringLiteral("0%")},     {nan, QStringLiteral("0%")},   {-inf, QStringLiteral("0%")},
        {inf, QStringLiteral("100%")},
    };
    for (const auto& [fraction, text] : cases) {
        SCOPED_TRACE(fraction);
        EXPECT_EQ(OnboardingFlowModel::percentText(fraction), text);
    }
    // The default locale belongs to the whole process, so leaving it changed would affect tests
    // that run later. The checks above do not end the test on failure, so this line is still
    // reached.
    QLocale::setDefault(saved);
}

} // namespace
} // namespace glimmerdeck::ui
