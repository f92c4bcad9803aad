/*
 * Checks how the status bar widget picks one of the forms of its presentation by width, and when
 * it reads the clock. The fixture builds one presentation whose age is relative to a shared
 * virtual clock; each test hands it to a fresh bar, then resizes the bar or moves the clock and
 * looks at the result. Widths come from requiredWidth() and not from literals, so the tests do not
 * depend on the font in use.
 */
#include "ui/window/StatusBarView.h"

#include "core/VirtualClock.h"
#include "ui/widgets/ActivitySpinner.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

using namespace std::chrono_literals;
using Variant = StatusBarView::Variant;

class StatusBarViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        StatusBarPresentation p;
        p.filteredAssetsCount = 12;
        p.totalAssetsCount = 3400;
        p.hasActiveSearchQuery = true;
        p.hiddenAssetCount = 3;
        p.networkPendingCount = 2;
        // The clock member is initialised before SetUp() runs. 90 seconds are one whole minute, so
        // the text is "1m ago".
        p.lastUpdated = clock->wallNow().addSecs(-90);
        presentation = p;
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    StatusBarPresentation presentation;
};

TEST_F(StatusBarViewTest, TheFirstFormThatFitsIsShownAndChosenAgainOnEveryResize) {
    StatusBarView bar(clock);
    bar.setPresentation(presentation);
    bar.show();
    const int full = bar.requiredWidth(Variant::full);
    const int medium = bar.requiredWidth(Variant::medium);
    const int compact = bar.requiredWidth(Variant::compact);
    ASSERT_GT(full, medium);
    ASSERT_GT(medium, compact);
    // A form fits at exactly its required width and gives way one pixel below. Compact is the last
    // resort and stays even at half of what it needs. The final case widens the bar again, which
    // shows that the choice also goes back up.
    const std::pair<int, Variant> cases[] = {
        {full + 200, Variant::full}, {full, Variant::full},       {full - 1, Variant::medium},
        {medium, Variant::medium},   {medium - 1, Variant::compact}, {compact / 2, Variant::compact},
        {full, Variant::full},
    };
    for (const auto& [width, expected] : cases) {
        SCOPED_TRACE(width);
        bar.resize(width, bar.sizeHint().height());
        EXPECT_EQ(bar.currentVariant(), expected);
    }
    // The compact form speaks its own label.
    bar.resize(compact, bar.sizeHint().height());
    EXPECT_EQ(bar.accessibleName(), presentation.compactAccessibleLabel());
    bar.resize(full, bar.sizeHint().height());
    // In the full form the name is made of the item texts joined by spaces; the network symbol
    // leaves no trace in it.
    EXPECT_EQ(bar.accessibleName(), QStringLiteral("12 of 3,400 Screenshots • 3 hidden • 2 waiting for the network • Updated 1m ago"));
    // The insets are part of what a form needs.
    EXPECT_GE(compact, 2 * StatusBarView::horizontalInset);
    EXPECT_EQ(bar.sizeHint().height(), bar.minimumSizeHint().height());
}

TEST_F(StatusBarViewTest, TheAgeIsReadFromTheClockWhenAPresentationIsSet) {
    StatusBarView bar(clock);
    // Wide enough for the full form, whose last item is the age, so back() is the text under test.
    bar.resize(2000, 40);
    bar.setPresentation(presentation);
    EXPECT_EQ(bar.currentItems().back().text, QStringLiteral("Updated 1m ago"));
    // 7200 + 90 = 7290 seconds, which is cut to two hours once the presentation is set again.
    clock->advance(std::chrono::hours(2));
    // No timer of its own: the text moves only with the next presentation.
    EXPECT_EQ(bar.currentItems().back().text, QStringLiteral("Updated 1m ago"));
    bar.setPresentation(presentation);
    EXPECT_EQ(bar.currentItems().back().text, QStringLiteral("Updated 2h ago"));
}

TEST_F(StatusBarViewTest, TheSpinnerShowsBesideTheMessageOnlyInTheFullForm) {
    StatusBarView bar(clock);
    presentation.isProcessing = true;
    presentation.statusMessage = QStringLiteral("Processing 3 of 10");
    presentation.showsProgressIndicator = true;
    // Takes the network segment out, so the message follows the counts directly.
    presentation.networkPendingCount = 0;
    bar.setPresentation(presentation);
    // isVisible() is true only when the parent is shown too, so the bar has to be visible before
    // the spinner can be checked.
    bar.show();
    auto* spinner = bar.findChild<ActivitySpinner*>();
    ASSERT_NE(spinner, nullptr);
    bar.resize(bar.requiredWidth(Variant::full), bar.sizeHint().height());
    ASSERT_EQ(bar.currentVariant(), Variant::full);
    EXPECT_TRUE(spinner->isVisible());
    // Within the insets, after the count and its bullet.
    EXPECT_GT(spinner->x(), StatusBarView::horizontalInset);
    EXPECT_LE(spinner->geometry().right(), bar.width() - StatusBarView::horizontalInset);
    // One pixel short of the full form selects a form without a spinner, so the child has to be
    // hidden and not merely left where it was.
    bar.resize(bar.requiredWidth(Variant::full) - 1, bar.sizeHint().height());
    EXPECT_FALSE(spinner->isVisible());
}

} // namespace
} // namespace glimmerdeck::ui
