/*
 * Checks the drop prompt: how its symbol moves between progress 0 and 1 as a hover starts and
 * ends, how reduced motion skips that movement, and what is painted and named. The fixture steps a
 * virtual clock and then runs event-loop turns, so a transition can be stopped at a chosen moment.
 * The painting test turns reduced motion on, so that a grab shows the finished state at once.
 */
#include "ui/gallery/GalleryDropPrompt.h"

#include "core/VirtualClock.h"

#include <QApplication>
#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

#include <memory>

namespace glimmerdeck::ui {
namespace {

using namespace std::chrono_literals;

class GalleryDropPromptTest : public ::testing::Test {
protected:
    void SetUp() override { prompt.resize(360, 220); }

    static void turns() {
        for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    void advance(Nanoseconds by) {
        clock->advance(by);
        turns();
    }
    // How many pixels of the grab are close to `colour`.
    static int pixelsNear(const QImage& image, const QColor& colour) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor seen = image.pixelColor(x, y);
                // The distance is the sum of the three channel differences: being off by 8, 7 and
                // 8 gives 23 and counts, while 8, 8 and 8 gives 24 and does not.
                if (std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) +
                        std::abs(seen.blue() - colour.blue()) < 24) {
                    ++count;
                }
            }
        }
        return count;
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    GalleryDropPrompt prompt{clock};
};

TEST_F(GalleryDropPromptTest, TheSymbolEasesInOverTheTransitionOnTheInjectedClockAndOutAgain) {
    EXPECT_EQ(prompt.symbolProgress(), 0);
    prompt.setTargeted(true);
    EXPECT_TRUE(prompt.isAnimating());
    EXPECT_EQ(prompt.symbolProgress(), 0);

    advance(100ms);
    EXPECT_NEAR(prompt.symbolProgress(), 0.5, 1e-9); // the midpoint of an ease in and out
    // Now 150 of 200 ms have passed. An ease in and out is ahead of a straight line in its second
    // half, so the progress lies above 0.75 but below 1.
    advance(50ms);
    EXPECT_GT(prompt.symbolProgress(), 0.75);
    EXPECT_LT(prompt.symbolProgress(), 1);
    advance(50ms);
    EXPECT_EQ(prompt.symbolProgress(), 1);
    EXPECT_FALSE(prompt.isAnimating()) << "no frame runs once the transition ended";

    prompt.setTargeted(false);
    advance(100ms);
    EXPECT_NEAR(prompt.symbolProgress(), 0.5, 1e-9);
    // Hovering again midway turns back from where the symbol is.
    prompt.setTargeted(true);
    EXPECT_NEAR(prompt.symbolProgress(), 0.5, 1e-9);
    advance(200ms);
    EXPECT_EQ(prompt.symbolProgress(), 1);
    EXPECT_FALSE(prompt.isAnimating());
}

TEST_F(GalleryDropPromptTest, WithReduceMotionTheSymbolChangesAtOnceAndNoFrameRuns) {
    prompt.setReducesMotion(true);
    prompt.setTargeted(true);
    EXPECT_EQ(prompt.symbolProgress(), 1);
    EXPECT_FALSE(prompt.isAnimating());
    prompt.setTargeted(false);
    EXPECT_EQ(prompt.symbolProgress(), 0);

    // Switched on midway, it ends the transition under way.
    prompt.setReducesMotion(false);
    prompt.setTargeted(true);
    advance(50ms);
    // At 50 of 200 ms the transition has to be running, or the switch below would have nothing to
    // end.
    ASSERT_TRUE(prompt.isAnimating());
    prompt.setReducesMotion(true);
    EXPECT_FALSE(prompt.isAnimating());
    EXPECT_EQ(prompt.symbolProgress(), 1);
}

TEST_F(GalleryDropPromptTest, ThePromptIsDrawnInTheAccentColourInLightAndDarkPalettesAndNamedForAssistiveTechnology) {
    prompt.setReducesMotion(true);
    prompt.setTargeted(true);
    EXPECT_EQ(prompt.accessibleName(), GalleryDropPrompt::promptText);
    const auto* symbol = prompt.findChild<QWidget*>();
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->accessibleName(), QStringLiteral("Drop target"));

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette palette;
        palette.setColor(QPalette::Window, dark ? QColor(30, 30, 32) : QColor(246, 246, 246));
        palette.setColor(QPalette::Highlight, dark ? QColor(10, 132, 255) : QColor(0, 100, 220));
        prompt.setPalette(palette);
        prompt.setAutoFillBackground(true);
        const QImage shown = prompt.grab().toImage();
        const QImage band = shown.copy(symbol->geometry());
        // The symbol fills a good part of its square in the accent colour.
        EXPECT_GT(pixelsNear(band, palette.color(QPalette::Highlight)), band.width() * band.height() / 5);
        // The strip starts below the symbol and runs to the last row. With a bottom of 120 in 220
        // rows it starts at 124 and takes 96 rows.
        const QImage text = shown.copy(0, symbol->geometry().bottom() + 4, shown.width(),
                                       shown.height() - symbol->geometry().bottom() - 4);
        EXPECT_GT(pixelsNear(text, palette.color(QPalette::Highlight)), 20) << "the line of text";
    }

    prompt.setTargeted(false);
    const QImage idle = prompt.grab().toImage().copy(symbol->geometry());
    // The prompt still has the dark palette from the last pass, so that highlight colour is the
    // one looked for.
    EXPECT_EQ(pixelsNear(idle, prompt.palette().color(QPalette::Highlight)), 0) << "no symbol without a hover";
}

} // namespace
} // namespace glimmerdeck::ui
