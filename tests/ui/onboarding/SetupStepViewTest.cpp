// The first run's model card: what each presentation shows, the percentage for any number, the one
// download request on appearing, Retry, and the fill's motion on the virtual clock.
#include "ui/onboarding/SetupStepView.h"

#include "core/VirtualClock.h"
#include "ui/widgets/LabelColors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace glimmerdeck::ui {
namespace {

using namespace std::chrono_literals;
using Trailing = SetupStepView::Trailing;
using StateArea = SetupStepView::StateArea;

// The cards are built by make() with callbacks that write into this fixture: the start callback
// appends to started and the retry callback counts in retries. Cards are locals of the test
// bodies, so they are destroyed before the members their callbacks point to.
class SetupStepViewTest : public ::testing::Test {
protected:
    // The percentages are compared as literal text such as 42%, which is the US English form. The
    // default locale belongs to the whole process, so TearDown puts the system's back for the
    // tests that follow.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // The card comes back hidden and without a presentation, so a test can connect signals or set
    // view before the first appearance. The pulse is passed as a plain pointer and stays with the
    // caller.
    std::unique_ptr<SetupStepView> make(ScreenshotPlaceholderPulse* withPulse = nullptr) {
        // The flag is read at the moment of the call, not afterwards, which is how a test can tell
        // the order of the two. While view is null the call still adds an entry, false, so an
        // empty list proves that nothing was asked for.
        auto made = std::make_unique<SetupStepView>(SetupStepView::Dependencies{
            .onStartDownload = [this] { started.push_back(view ? view->hasStartedDownload() : false); },
            .onRetry = [this] { ++retries; },
            .pulse = withPulse,
        });
        // The width of 560 leaves a progress track of more than 100 pixels, which the fill tests
        // assert before they measure shares of it.
        made->resize(560, 200);
        return made;
    }
    // Shown and laid out, the download already asked for unless said otherwise.
    std::unique_ptr<SetupStepView> shown(const SetupStepPresentation& presentation, bool started = true,
                                         ScreenshotPlaceholderPulse* withPulse = nullptr) {
        auto made = make(withPulse);
        made->setPresentation(presentation);
        // This must come before show(), because appearing is what asks for the download. With
        // started false and a card that is not ready, show() would run the start callback.
        made->setHasStartedDownload(started);
        made->show();
        // Pending layout events are handled here, so visibility and widths can be read as soon as
        // the card is returned.
        QApplication::processEvents();
        return made;
    }

    // The motion test hands this to its pulse, so the fill moves by the time given to advance()
    // and not by real time.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // The flag as the start callback saw it, once per call.
    std::vector<bool> started;
    int retries = 0;
    // Set by the first-appearance test alone, to the card it owns; elsewhere it stays null.
    SetupStepView* view = nullptr;
};

TEST_F(SetupStepViewTest, EachPresentationShowsItsHeaderStateAreaAndBorder) {
    // The five presentation values are, in order: loading, progress, ready, the error if there is
    // one, and online.
    struct Case {
        const char* name;
        SetupStepPresentation presentation;
        Trailing trailing;
        StateArea area;
        bool offline;
        bool green;
    };
    const QString error = QStringLiteral("The download failed.");
    // The rows fix which state wins when several hold: loading beats ready and an error, ready
    // beats an error, and an error beats preparing. The offline notice belongs to loading alone,
    // so a failure without a connection does not show it. The border follows the ready value even
    // during loading: at 0.9 and ready the card still shows a percentage, but its border is green.
    const std::vector<Case> cases{
        {"loading", {true, 0.3, false, std::nullopt, true}, Trailing::percentage, StateArea::progress, false, false},
        {"loading with an error, offline", {true, 0.3, false, error, false}, Trailing::percentage, StateArea::progress,
         true, false},
        {"loading and ready", {true, 0.9, true, std::nullopt, true}, Trailing::percentage, StateArea::progress, false, true},
        {"loading and ready, offline", {true, 0.9, true, std::nullopt, false}, Trailing::percentage, StateArea::progress,
         true, true},
        {"ready", {false, 1, true, std::nullopt, false}, Trailing::checkmark, StateArea::ready, false, true},
        {"ready over an error", {false, 1, true, error, true}, Trailing::checkmark, StateArea::ready, false, true},
        {"failed", {false, 0, false, error, true}, Trailing::none, StateArea::failure, false, false},
        {"failed offline", {false, 0, false, error, false}, Trailing::none, StateArea::failure, false, false},
        {"waiting", {false, 0, false, std::nullopt, true}, Trailing::none, StateArea::preparing, false, false},
        {"waiting offline", {false, 0, false, std::nullopt, false}, Trailing::none, StateArea::preparing, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto card = shown(c.presentation);
        EXPECT_EQ(card->trailing(), c.trailing);
        EXPECT_EQ(card->percentageShown().isEmpty(), c.trailing != Trailing::percentage);
        EXPECT_EQ(card->stateArea(), c.area);
        EXPECT_EQ(card->showsOfflineNotice(), c.offline);
        EXPECT_EQ(card->retryButton()->isVisible(), c.area == StateArea::failure);
        if (c.area == StateArea::failure) {
            EXPECT_EQ(card->errorLabel()->text(), error);
        }
        // The expected colours come from the card's own palette, so the check does not depend on a
        // light or dark system theme.
        QColor green = labelColors::green(card->palette());
        green.setAlphaF(0.3F);
        EXPECT_EQ(card->borderColor(), c.green ? green : labelColors::separator(card->palette()));
        // What is on screen is what the card says it shows.
        const auto labels = card->findChildren<QLabel*>();
        // Text alone is not enough, since a hidden label can still hold its text; the label must
        // also be visible.
        const auto visibleText = [&](const QString& text) {
            return std::any_of(labels.begin(), labels.end(),
                               [&](QLabel* label) { return label->isVisible() && label->text() == text; });
        };
        EXPECT_EQ(visibleText(QStringLiteral("On-device search is ready")), c.area == StateArea::ready);
        EXPECT_EQ(visibleText(QStringLiteral("Preparing on-device models…")), c.area == StateArea::preparing);
        // Until the models are ready the card says that text search already works.
        EXPECT_EQ(card->textSearchNote()->isVisible(), !c.presentation.isReady);
        EXPECT_EQ(visibleText(QStringLiteral("No internet connection detected")), c.offline);
    }
}

// Rounding would show 100% at 0.999, before the work is done; truncating 99.9 gives 99%.
// Out-of-range numbers are clamped to 0 or 1, and a NaN, which a plain comparison would let
// through, counts as 0.
TEST_F(SetupStepViewTest, ThePercentageIsTruncatedAndAnyNumberIsSafe) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double progress;
        QString percent;
        double fill; // share of the track
    };
    const std::vector<Case> cases{
        {0, QStringLiteral("0%"), 0},          {0.425, QStringLiteral("42%"), 0.425}, {0.999, QStringLiteral("99%"), 0.999},
        {1, QStringLiteral("100%"), 1},        {nan, QStringLiteral("0%"), 0},        {-inf, QStringLiteral("0%"), 0},
        {inf, QStringLiteral("100%"), 1},      {1e300, QStringLiteral("100%"), 1},    {-1e300, QStringLiteral("0%"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        const auto card = shown({true, c.progress, false, std::nullopt, true});
        EXPECT_EQ(card->percentageShown(), c.percent);
        // On a track of no width every expected fill would be 0 and the next check would pass
        // without testing anything.
        ASSERT_GT(card->trackWidth(), 100);
        // The bar keeps the exact share while the text is cut: 0.425 reads 42% but fills 42.5
        // hundredths of the track.
        EXPECT_NEAR(card->fillWidth(), card->trackWidth() * c.fill, 1e-6);
        card->grab(); // paints the bar at that width
    }
}

TEST_F(SetupStepViewTest, TheFirstAppearanceSetsTheFlagBeforeAskingForTheDownloadAndOnlyOnce) {
    auto card = make();
    // Set before show(), so that the start callback can read the flag from this card.
    view = card.get();
    std::vector<bool> told;
    QObject::connect(card.get(), &SetupStepView::hasStartedDownloadChanged, [&](bool value) { told.push_back(value); });
    card->setPresentation({false, 0, false, std::nullopt, true});
    card->show();
    QApplication::processEvents();
    EXPECT_EQ(started, std::vector<bool>{true}) << "the callback reads the flag already set";
    EXPECT_EQ(told, std::vector<bool>{true});
    // The flag is still set when the card returns, and that is what holds back a second request.
    card->hide();
    card->show();
    EXPECT_EQ(started.size(), 1U) << "coming back asks for nothing";
}

TEST_F(SetupStepViewTest, AppearingAlreadyStartedOrReadyAsksForNothing) {
    auto alreadyStarted = shown({false, 0, false, std::nullopt, true}, true);
    EXPECT_TRUE(started.empty());
    // Here the flag is false, so readiness alone has to prevent the request.
    auto ready = shown({false, 1, true, std::nullopt, true}, false);
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(ready->hasStartedDownload()) << "ready leaves the flag as it was";
}

TEST_F(SetupStepViewTest, RetryCallsOnlyTheRetryAndKeepsTheFlag) {
    const auto card = shown({false, 0, false, QStringLiteral("Network unreachable"), false});
    // The callback only counts and leaves the presentation alone, so the button stays in place for
    // a second click, which must count as well.
    card->retryButton()->click();
    card->retryButton()->click();
    EXPECT_EQ(retries, 2);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(card->hasStartedDownload());
    EXPECT_EQ(card->retryButton()->accessibleName(), QStringLiteral("Retry"));
}

TEST_F(SetupStepViewTest, ALongFailureWrapsAndMakesTheCardTaller) {
    const auto shortFailure = shown({false, 0, false, QStringLiteral("Failed."), true});
    QString longText;
    // Twenty sentences of 37 characters make 740, far more than fits on one line at this width.
    for (int i = 0; i < 20; ++i) longText += QStringLiteral("The model file could not be written. ");
    const auto longFailure = shown({false, 0, false, longText, true});
    EXPECT_TRUE(longFailure->errorLabel()->wordWrap());
    EXPECT_EQ(longFailure->errorLabel()->text(), longText) << "shown whole, never looked up";
    // The layout is asked what height it needs at 560 wide, so the result does not depend on the
    // height the cards were resized to. The long text must add more than three lines of the
    // label's font.
    const int shortHeight = shortFailure->layout()->totalHeightForWidth(560);
    EXPECT_GT(longFailure->layout()->totalHeightForWidth(560),
              shortHeight + 3 * shortFailure->errorLabel()->fontMetrics().height());
}

TEST_F(SetupStepViewTest, TheFillEasesToANewProgressUnlessMotionIsReduced) {
    // Declared before the card, so it outlives the card that holds a pointer to it.
    ScreenshotPlaceholderPulse pulse(clock);
    const auto card = shown({true, 0.2, false, std::nullopt, true}, true, &pulse);
    const double track = card->trackWidth();
    ASSERT_GT(track, 100);
    EXPECT_NEAR(card->fillWidth(), track * 0.2, 1e-6) << "the first reading is not animated from nothing";

    // The move from 0.2 to 0.6 takes 300 ms. At 150 ms the symmetric curve is at one half, so the
    // fill is at 0.2 + 0.4 * 0.5 = 0.4 of the track.
    card->setPresentation({true, 0.6, false, std::nullopt, true});
    EXPECT_NEAR(card->fillWidth(), track * 0.2, 1e-6) << "it starts where it was";
    clock->advance(150ms);
    EXPECT_NEAR(card->fillWidth(), track * 0.4, track * 0.01) << "halfway, by the symmetric curve";
    clock->advance(150ms);
    EXPECT_NEAR(card->fillWidth(), track * 0.6, 1e-6);

    // With reduced motion the fill reaches 0.9 without the clock being advanced.
    pulse.setReducesMotion(true);
    card->setPresentation({true, 0.9, false, std::nullopt, true});
    EXPECT_NEAR(card->fillWidth(), track * 0.9, 1e-6) << "at once";
}

} // namespace
} // namespace glimmerdeck::ui
