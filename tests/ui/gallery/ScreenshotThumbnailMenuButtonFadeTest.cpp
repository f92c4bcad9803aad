// The menu buttons' fade on the virtual clock: in and out over its duration with an ease out, from
// wherever a fade stood, frames only while something fades, and none of it under reduced motion.
#include "ui/gallery/ScreenshotThumbnailMenuButtonFade.h"

#include "core/VirtualClock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace glimmerdeck::ui::test {
namespace {

using std::chrono::milliseconds;

class ScreenshotThumbnailMenuButtonFadeTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    bool reduceMotion = false;
    ScreenshotThumbnailMenuButtonFade fade{clock, [this] { return reduceMotion; }};
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
};

TEST_F(ScreenshotThumbnailMenuButtonFadeTest, TheHoveredButtonFadesInAndTheLeftOneOutWithAnEaseOut) {
    QSignalSpy repaints(&fade, &ScreenshotThumbnailMenuButtonFade::itemNeedsRepaint);
    EXPECT_EQ(fade.opacity(a), 0);
    fade.setHoveredItem(a);
    EXPECT_TRUE(fade.isFading());
    EXPECT_EQ(fade.opacity(a), 0);
    // Eased out: ahead of a straight line at every step, and always rising.
    double last = 0;
    for (int step = 1; step < 10; ++step) {
        clock->advance(milliseconds(20));
        const double now = fade.opacity(a);
        EXPECT_GT(now, last);
        EXPECT_GT(now, step / 10.0);
        last = now;
    }
    clock->advance(milliseconds(20));
    EXPECT_EQ(fade.opacity(a), 1);
    // One repaint when it started and one per frame, ~12 frames in 200 ms, then none.
    EXPECT_GE(repaints.count(), 11);
    EXPECT_LE(repaints.count(), 14);
    clock->advance(milliseconds(20));
    EXPECT_FALSE(fade.isFading());
    const int settled = repaints.count();
    clock->advance(milliseconds(500));
    EXPECT_EQ(repaints.count(), settled);
    EXPECT_EQ(clock->sleeperCount(), 0u);

    fade.setHoveredItem(b);
    clock->advance(milliseconds(100));
    EXPECT_LT(fade.opacity(a), 0.5);
    EXPECT_GT(fade.opacity(b), 0.5);
    clock->advance(milliseconds(140));
    EXPECT_EQ(fade.opacity(a), 0);
    EXPECT_EQ(fade.opacity(b), 1);
    EXPECT_FALSE(fade.isFading());
}

TEST_F(ScreenshotThumbnailMenuButtonFadeTest, APointerThatComesBackMidwayTurnsTheFadeWithoutAJump) {
    fade.setHoveredItem(a);
    clock->advance(milliseconds(60));
    const double shown = fade.opacity(a);
    fade.setHoveredItem({});
    EXPECT_DOUBLE_EQ(fade.opacity(a), shown);
    clock->advance(milliseconds(40));
    const double fading = fade.opacity(a);
    EXPECT_LT(fading, shown);
    fade.setHoveredItem(a);
    EXPECT_DOUBLE_EQ(fade.opacity(a), fading);
    clock->advance(milliseconds(200));
    EXPECT_EQ(fade.opacity(a), 1);
}

TEST_F(ScreenshotThumbnailMenuButtonFadeTest, ReducedMotionShowsAndHidesAtOnceWithoutFrames) {
    QSignalSpy repaints(&fade, &ScreenshotThumbnailMenuButtonFade::itemNeedsRepaint);
    reduceMotion = true;
    fade.setHoveredItem(a);
    EXPECT_EQ(fade.opacity(a), 1);
    EXPECT_FALSE(fade.isFading());
    EXPECT_EQ(clock->sleeperCount(), 0u);
    fade.setHoveredItem(b);
    EXPECT_EQ(fade.opacity(a), 0);
    EXPECT_EQ(fade.opacity(b), 1);
    EXPECT_FALSE(fade.isFading());
    // Each change repaints the two buttons it concerns once.
    ASSERT_EQ(repaints.count(), 3);
    EXPECT_EQ(repaints.at(0).at(0).toString(), a);
    EXPECT_EQ(repaints.at(1).at(0).toString(), a);
    EXPECT_EQ(repaints.at(2).at(0).toString(), b);
}

} // namespace
} // namespace glimmerdeck::ui::test
