/*
 * Checks the 200 ms spacing of change signals on a clock moved by hand, so no test sleeps.
 * noteChange answers whether to signal at once; a change it holds back is handed out later by
 * takeDue, and timeUntilDue tells how long that will take, or nothing when no signal is held.
 */
#include "core/VirtualClock.h"
#include "platform/folderwatch/ChangeSignalThrottle.h"

#include <gtest/gtest.h>

#include <vector>

using namespace glimmerdeck;
using namespace std::chrono_literals;
using platform::ChangeSignalThrottle;

TEST(ChangeSignalThrottleTest, FirstChangeAfterQuietGoesAtOnceLaterOnesWaitForTheInterval) {
    VirtualClock clock;
    ChangeSignalThrottle throttle(clock);
    EXPECT_FALSE(throttle.timeUntilDue());
    EXPECT_FALSE(throttle.takeDue());

    EXPECT_TRUE(throttle.noteChange());
    clock.advance(50ms);
    EXPECT_FALSE(throttle.noteChange());
    EXPECT_FALSE(throttle.noteChange());
    // The first signal went out at 0 ms and 50 ms have passed, so 150 ms remain. The two changes
    // held back share one signal.
    EXPECT_EQ(throttle.timeUntilDue(), Nanoseconds(150ms));
    clock.advance(149ms);
    EXPECT_FALSE(throttle.takeDue());
    clock.advance(1ms);
    EXPECT_EQ(throttle.timeUntilDue(), Nanoseconds(0));
    EXPECT_TRUE(throttle.takeDue());
    EXPECT_FALSE(throttle.takeDue());
    EXPECT_FALSE(throttle.timeUntilDue());

    // Within the interval of the held-back signal just sent: held back again.
    clock.advance(199ms);
    EXPECT_FALSE(throttle.noteChange());
    clock.advance(1ms);
    EXPECT_TRUE(throttle.takeDue());
    // After a quiet interval: at once.
    clock.advance(200ms);
    EXPECT_TRUE(throttle.noteChange());
}

TEST(ChangeSignalThrottleTest, BurstNeverSignalsTwiceWithinTheIntervalAndEndsWithASignal) {
    VirtualClock clock;
    ChangeSignalThrottle throttle(clock);
    std::vector<Nanoseconds> signals;
    Nanoseconds lastChange{};
    // A change every 7 ms for a second, the reader woken whenever a held-back signal is due.
    for (int i = 0; i < 143; ++i) {
        if (throttle.noteChange()) signals.push_back(clock.uptimeNow());
        lastChange = clock.uptimeNow();
        for (Nanoseconds step = 0ms; step < 7ms; step += 1ms) {
            clock.advance(1ms);
            if (throttle.takeDue()) signals.push_back(clock.uptimeNow());
        }
    }
    clock.advance(200ms);
    if (throttle.takeDue()) signals.push_back(clock.uptimeNow());

    ASSERT_GE(signals.size(), 2u);
    // The clock ends at 143 * 7 + 200 = 1201 ms, so signals 200 ms apart fit at 0, 200 and so on
    // up to 1200: seven at most.
    EXPECT_LE(signals.size(), 7u);
    for (std::size_t i = 1; i < signals.size(); ++i) EXPECT_GE(signals[i] - signals[i - 1], Nanoseconds(200ms)) << i;
    // A last change later than the last signal would go unreported.
    EXPECT_GE(signals.back(), lastChange);
    EXPECT_FALSE(throttle.timeUntilDue());
}
