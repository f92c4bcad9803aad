/*
 * Drives a spinner from a pulse that runs on a virtual clock, so a test moves time by hand and
 * then reads the leading spoke. The spinner counts as a subscriber of the pulse only while it is
 * shown and motion is allowed, and the tests check that count together with isAnimating at each
 * change. A step reaches the spinner through the event loop, which turns() runs after the clock
 * has moved.
 */
#include "ui/widgets/ActivitySpinner.h"

#include "core/VirtualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

using namespace std::chrono_literals;

class ActivitySpinnerTest : public ::testing::Test {
protected:
    // Lets the pulse's frame task register its sleep and run the frames that are due.
    static void turns() {
        // Several passes, because work resumed in one pass may post events for the next.
        for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // Built from clock, so it has to stay declared after it: members are initialised in
    // declaration order.
    ScreenshotPlaceholderPulse pulse{clock};
};

TEST_F(ActivitySpinnerTest, ItStepsWithTheClockOnlyWhileShown) {
    ActivitySpinner spinner;
    spinner.setPulse(&pulse);
    EXPECT_FALSE(spinner.isAnimating());
    EXPECT_EQ(pulse.subscriberCount(), 0);

    spinner.show();
    EXPECT_TRUE(spinner.isAnimating());
    EXPECT_EQ(pulse.subscriberCount(), 1);
    const int first = spinner.leadingSpoke();
    clock->advance(ActivitySpinner::stepDuration);
    turns();
    EXPECT_EQ(spinner.leadingSpoke(), (first + 1) % ActivitySpinner::spokeCount);
    // A full turn a second.
    clock->advance(ActivitySpinner::stepDuration * ActivitySpinner::spokeCount);
    EXPECT_EQ(spinner.leadingSpoke(), (first + 1) % ActivitySpinner::spokeCount);

    spinner.hide();
    EXPECT_FALSE(spinner.isAnimating());
    EXPECT_EQ(pulse.subscriberCount(), 0);
}

TEST_F(ActivitySpinnerTest, ReduceMotionHoldsItStill) {
    ActivitySpinner spinner;
    spinner.setPulse(&pulse);
    spinner.show();
    ASSERT_EQ(pulse.subscriberCount(), 1);
    pulse.setReducesMotion(true);
    // The spinner is still shown here, so it is the setting alone that ends the subscription.
    EXPECT_FALSE(spinner.isAnimating());
    EXPECT_EQ(pulse.subscriberCount(), 0);
    clock->advance(3 * ActivitySpinner::stepDuration);
    EXPECT_EQ(spinner.leadingSpoke(), 0);
    pulse.setReducesMotion(false);
    EXPECT_TRUE(spinner.isAnimating());
    EXPECT_EQ(pulse.subscriberCount(), 1);
}

TEST_F(ActivitySpinnerTest, WithoutAPulseItStandsStill) {
    ActivitySpinner spinner;
    spinner.show();
    // Being shown is not enough: without a pulse nothing supplies the steps.
    EXPECT_FALSE(spinner.isAnimating());
    EXPECT_EQ(spinner.leadingSpoke(), 0);
    EXPECT_EQ(spinner.size(), QSize(ActivitySpinner::smallSize, ActivitySpinner::smallSize));
}

} // namespace
} // namespace glimmerdeck::ui
