// The first run's step header and content over the real first-run service and step views: what each
// step shows above its content, the subtitles' width, and the welcome step's examples and privacy line.
#include "ui/onboarding/OnboardingStepView.h"

#include "platform/photos/PhotoLibraryFolder.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/ui/OnboardingRig.h"
#include "ui/onboarding/OnboardingService.h"
#include "ui/onboarding/WelcomeExampleSearches.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <vector>

namespace glimmerdeck::ui {
namespace {

// Builds step views over a real first-run service whose settings file and desktop folder lie in a
// temporary root. The fixture fills one set of dependencies that the tests hand to whichever steps
// they need, so views made in the same test share one service. Title and subtitle texts are
// checked through static functions, and the rest through the widgets a built step exposes, where a
// part that a step does not show is a null pointer.
class OnboardingStepViewTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // The folder that `desktopFolder` reports below has to exist on disk.
        QDir().mkpath(path(QStringLiteral("Desktop")));
        rig = std::make_unique<glimmerdeck::test::OnboardingRig>(path(QStringLiteral("defaults.ini")));
        service = rig->makeService();
        // The dependencies hold plain pointers, so the service must outlive each view made from
        // them. The views are locals of the test bodies and are gone before `TearDown()` runs.
        dependencies.sources.onboarding = service.get();
        dependencies.sources.desktopFolder = [this] { return std::optional<QUrl>(QUrl::fromLocalFile(path(QStringLiteral("Desktop")))); };
        dependencies.ready.onboarding = service.get();
    }
    void TearDown() override {
        // Background work is finished first, while the service and the rig it may still use are
        // alive; the service then goes before the rig that made it.
        glimmerdeck::test::drainBackgroundWork();
        service.reset();
        rig.reset();
        TempRootTest::TearDown();
    }

    std::unique_ptr<glimmerdeck::test::OnboardingRig> rig;
    std::unique_ptr<OnboardingService> service;
    OnboardingStepView::Dependencies dependencies;
};

TEST_F(OnboardingStepViewTest, EachStepHasItsTitleAndSubtitle) {
    struct Case {
        OnboardingStep step;
        QString title;
        QString subtitle;
    };
    // The sources step has an empty subtitle, and the assistants subtitle carries a fixed line
    // break between its two parts.
    const std::vector<Case> cases{
        {OnboardingStep::welcomeOverview, QStringLiteral("Glimmerdeck"), QStringLiteral("Find any screenshot")},
        {OnboardingStep::screenshotSources, QStringLiteral("Where are your screenshots?"), QString()},
        {OnboardingStep::assistants, QStringLiteral("Use your screenshots with AI"),
         QStringLiteral("Optional. Lets an assistant search and open your screenshots.\nYou approve each connection first.")},
        {OnboardingStep::ready, QStringLiteral("You’re all set"),
         QStringLiteral("Glimmerdeck will index your screenshots in the background.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        EXPECT_EQ(OnboardingStepView::titleText(c.step), c.title);
        EXPECT_EQ(OnboardingStepView::subtitleText(c.step), c.subtitle);
    }
}

TEST_F(OnboardingStepViewTest, TheWelcomeStepShowsTheIconTheLargeTitleTheExamplesAndThePrivacyLine) {
    OnboardingStepView welcome(OnboardingStep::welcomeOverview, dependencies, {});
    OnboardingStepView sources(OnboardingStep::screenshotSources, dependencies, {});
    ASSERT_NE(welcome.icon(), nullptr);
    EXPECT_EQ(welcome.icon()->size(), QSize(OnboardingStepView::iconSize, OnboardingStepView::iconSize));
    ASSERT_NE(welcome.subtitle(), nullptr);
    EXPECT_EQ(welcome.subtitle()->text(), QStringLiteral("Find any screenshot"));
    // Compares the ratio of the two sizes, 40 to 26 or about 1.54, so the check does not depend on
    // the platform's base font or scaling.
    EXPECT_NEAR(welcome.title().font().pointSizeF() / sources.title().font().pointSizeF(), 40.0 / 26.0, 0.01);
    EXPECT_TRUE(welcome.title().font().bold());

    const auto* examples = welcome.content()->findChild<WelcomeExampleSearches*>();
    ASSERT_NE(examples, nullptr);
    QWidget* privacy = welcome.content()->findChild<QWidget*>(QStringLiteral("onboardingPrivacyLine"));
    ASSERT_NE(privacy, nullptr);
    EXPECT_EQ(privacy->accessibleName(), QStringLiteral("Your screenshots are read and indexed on this computer."));
    // Geometry means something only after the layout has run, hence the size, the show and the
    // event loop turn before positions are compared.
    welcome.resize(640, 600);
    welcome.show();
    QCoreApplication::processEvents();
    // `QRect::bottom()` is the last row inside the rectangle, so strictly greater means the two do
    // not overlap. `geometry()` is relative to the parent, so the comparison presumes both widgets
    // sit in the same one.
    EXPECT_GT(privacy->geometry().top(), examples->geometry().bottom()) << "under the examples";

    EXPECT_EQ(sources.icon(), nullptr);
    // An empty subtitle text gives no label at all rather than an empty one that would take up
    // space.
    EXPECT_EQ(sources.subtitle(), nullptr) << "the sources step shows only its title";
    EXPECT_NE(sources.sourcesView(), nullptr);
}

TEST_F(OnboardingStepViewTest, TheReadyStepSubtitleIsCentredWithinItsWidthAndTheStepGetsTheWindowsValues) {
    // The flags differ from one another on purpose: photos and the download are on and the desktop
    // folder is off, so the checks below notice a value that does not reach the ready view.
    OnboardingStepView ready(OnboardingStep::ready, dependencies,
                             {.hasSelectedDesktopFolder = false,
                              .isPhotosLibraryEnabled = true,
                              .hasStartedModelDownload = true,
                              .setupPresentation = {},
                              .onStartModelDownload = {},
                              .onRetryModelDownload = {}});
    ASSERT_NE(ready.subtitle(), nullptr);
    EXPECT_LE(ready.subtitle()->width(), OnboardingStepView::subtitleWidth);
    // Tests the horizontal bit alone, so any vertical alignment may be combined with it.
    EXPECT_TRUE(ready.subtitle()->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(ready.subtitle()->wordWrap());
    ASSERT_NE(ready.readyView(), nullptr);
    EXPECT_TRUE(ready.readyView()->hasStartedDownload());
    // Photos is the one source switched on here: no folder is selected, copied images were not
    // chosen and no assistant service is supplied. The expected title is taken from the folder
    // itself, since its name depends on the system's default path.
    EXPECT_EQ(ready.readyView()->checklistTitles(), QStringList{platform::PhotoLibraryFolder(platform::PhotoLibraryFolder::defaultPath()).name()});
}

} // namespace
} // namespace glimmerdeck::ui
