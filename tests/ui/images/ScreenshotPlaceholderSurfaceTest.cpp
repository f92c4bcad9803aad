/*
 * Checks how a screenshot placeholder is laid out, how its pulse moves over time, and what it
 * paints. The layout tests compare skeleton() with rectangles worked out from the same metrics
 * table. The pulse tests drive a ScreenshotPlaceholderPulse with a virtual clock, so each phase
 * and frame count follows from the time the test advances. The paint tests render into images and
 * read pixels back, through placeholderContrast() and the two palettes defined here. Nothing is
 * shared between tests except these helpers.
 */
#include "ui/images/ScreenshotPlaceholderSurface.h"
#include "ui/widgets/InlineRasterBands.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include "core/VirtualClock.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace glimmerdeck::ui {
namespace {

using namespace std::chrono_literals;
using Style = ScreenshotPlaceholderSurface::Style;

// The heading hangs from the top padding and the lines stand on the bottom padding, so extra
// height goes between them. For the thumbnail in a 400 × 600 card the inner width is 400 - 24 =
// 376 and the last line ends at 588; for the detail style these are 360 and 580.
TEST(ScreenshotPlaceholderSurfaceTest, SkeletonKeepsTheHeadingAtTheTopAndTheLinesAtTheBottom) {
    const struct {
        Style style;
        std::size_t lines;
        // Written out here, unlike the heights and width fractions read from metrics(): changing a
        // style's padding or line count must fail this test, while changing a bar's height or
        // width only moves both sides of the comparison.
        double padding;
    } cases[] = {{Style::thumbnail, 3, 12}, {Style::related, 2, 8}, {Style::detail, 3, 20}};
    const QRectF tall(0, 0, 400, 600);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.style));
        const auto& metrics = ScreenshotPlaceholderSurface::metrics(c.style);
        const auto skeleton = ScreenshotPlaceholderSurface::skeleton(tall, c.style);
        // Has to stop the test on a mismatch, because the code below indexes lines up to c.lines
        // and calls back().
        ASSERT_EQ(skeleton.lines.size(), c.lines);
        const double inner = 400 - 2 * c.padding;
        EXPECT_EQ(skeleton.heading, QRectF(c.padding, c.padding, inner * metrics.headingWidthFraction, metrics.headingHeight));
        EXPECT_DOUBLE_EQ(skeleton.lines.back().bottom(), 600 - c.padding);
        for (std::size_t i = 0; i < c.lines; ++i) {
            EXPECT_DOUBLE_EQ(skeleton.lines[i].left(), c.padding);
            EXPECT_DOUBLE_EQ(skeleton.lines[i].width(), inner * metrics.lineWidthFractions[i]);
            EXPECT_DOUBLE_EQ(skeleton.lines[i].height(), metrics.lineHeight);
            if (i > 0) {
                EXPECT_DOUBLE_EQ(skeleton.lines[i].top(), skeleton.lines[i - 1].bottom() + metrics.lineSpacing);
            }
        }
    }
    // Shorter than the skeleton: the lines stay a stack spacing under the heading.
    const auto squeezed = ScreenshotPlaceholderSurface::skeleton(QRectF(0, 0, 200, 40), Style::thumbnail);
    // In a card 40 high the area inside the padding of 12 ends at 28, too little for heading, gap
    // and three lines. The gap of 16 wins over the bottom padding, so the lines run past it
    // instead of sliding over the heading.
    EXPECT_DOUBLE_EQ(squeezed.lines.front().top(), squeezed.heading.bottom() + 16);
}

// The phase stays 0 for 180 ms, then takes 900 ms for each way: 180 + 450 = 630 ms is halfway up,
// 1080 ms the top, 1980 ms back at zero and 2880 ms the top again.
TEST(ScreenshotPlaceholderPulseTest, APlaceholderArmsAfterItsDelayThenSwingsBetweenZeroAndOne) {
    const auto clock = std::make_shared<VirtualClock>();
    ScreenshotPlaceholderPulse pulse(clock);
    // Moves the clock before taking `since`, so a phase measured from the clock's start instead of
    // from `since` would miss the values in the table.
    clock->advance(5s);
    const Nanoseconds since = pulse.now();
    const std::vector<std::pair<Nanoseconds, double>> cases{
        {0ms, 0},       {179ms, 0},     {180ms, 0},     {630ms, 0.5}, {1080ms, 1},
        {1530ms, 0.5},  {1980ms, 0},    {2880ms, 1},
    };
    Nanoseconds elapsed{0};
    for (const auto& [at, phase] : cases) {
        // The table holds total times and the clock takes steps, so only the difference is
        // advanced: 179 ms, then 1 ms, then 450 ms.
        clock->advance(at - elapsed);
        elapsed = at;
        EXPECT_NEAR(pulse.phase(since), phase, 1e-3) << at.count();
    }
    // Easing in: slower than linear a quarter of the way into a swing.
    clock->advance(180ms + 225ms + 2 * 900ms - elapsed);
    EXPECT_LT(pulse.phase(since), 0.2);
    EXPECT_GT(pulse.phase(since), 0.05);
    // No start time means the placeholder has not begun waiting, which reads as the resting phase.
    EXPECT_EQ(pulse.phase(std::nullopt), 0);

    pulse.setReducesMotion(true);
    // Reduced motion overrides a start time that gave a phase above 0.05 just before.
    EXPECT_EQ(pulse.phase(since), 0);
}

// Frames need two conditions at once, a live subscription and motion allowed. The test switches
// each one separately and counts frames; the sleeper count shows whether a timer is left waiting
// on the clock.
TEST(ScreenshotPlaceholderPulseTest, FramesRunOnlyWhileSubscribedAndMotionIsAllowed) {
    const auto clock = std::make_shared<VirtualClock>();
    ScreenshotPlaceholderPulse pulse(clock, true);
    QSignalSpy frames(&pulse, &ScreenshotPlaceholderPulse::frameAdvanced);
    {
        // The subscription lasts as long as the returned object, so the value must be kept; the
        // end of this block is what unsubscribes.
        const auto first = pulse.subscribe();
        EXPECT_EQ(clock->sleeperCount(), 0u); // reduce motion: still
        // Allowing motion starts the frames for the subscriber that is already there, without a
        // new subscribe().
        pulse.setReducesMotion(false);
        auto second = pulse.subscribe();
        EXPECT_EQ(pulse.subscriberCount(), 2);
        clock->advance(ScreenshotPlaceholderPulse::frameInterval * 3);
        EXPECT_EQ(frames.size(), 3);
        // Moving hands the subscription over: the emptied `second` must not give it up as well, or
        // the count would drop here or fall below zero at the end of the block.
        auto moved = std::move(second);
        EXPECT_EQ(pulse.subscriberCount(), 2);
        pulse.setReducesMotion(true);
        clock->advance(ScreenshotPlaceholderPulse::frameInterval * 3);
        EXPECT_EQ(frames.size(), 3);
        pulse.setReducesMotion(false);
        // One interval after motion is allowed again gives one frame; the three intervals spent
        // still are not made up for.
        clock->advance(ScreenshotPlaceholderPulse::frameInterval);
        EXPECT_EQ(frames.size(), 4);
    }
    EXPECT_EQ(pulse.subscriberCount(), 0);
    clock->advance(1s);
    EXPECT_EQ(frames.size(), 4);
    // The pending sleep has to end with the last subscription, not just go unheard.
    EXPECT_EQ(clock->sleeperCount(), 0u);
}

// Window and Base have lightness 30 and 40, well under the limit of 70 that the shot test sets for
// a dark card's middle.
QPalette darkPlaceholderPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Base, QColor(0x28, 0x28, 0x28));
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    // Must follow the call above, which sets WindowText for every colour group and would overwrite
    // this one.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x8c, 0x8c, 0x8c));
    palette.setColor(QPalette::Mid, QColor(0x55, 0x55, 0x55));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xff));
    return palette;
}

// Window at 239 and Base at 255 both lie above the 220 that the shot test asks of a light card.
QPalette lightPlaceholderPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(0x1a, 0x1a, 0x1a));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Mid, QColor(0xb0, 0xb0, 0xb0));
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    return palette;
}

// Sums the differences of the three colour channels and ignores alpha: 0 for equal colours, 765
// between black and white.
int placeholderContrast(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The border is stroked only where it turns and drawn piece by piece between: it shows what stroking the
// card's whole outline in every band showed, at fractional places, one and two device pixels a point,
// short and tall. Every other colour is transparent, so only the border paints.
TEST(ScreenshotPlaceholderSurfaceTest, TheBorderDrawnInPiecesShowsWhatOneStrokeOfTheOutlineShows) {
    QPalette borderOnly;
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::WindowText, QPalette::Highlight}) {
        borderOnly.setColor(QPalette::Active, role, Qt::transparent);
        borderOnly.setColor(QPalette::Disabled, role, Qt::transparent);
    }
    borderOnly.setColor(QPalette::Mid, Qt::black);
    const double radius = ScreenshotPlaceholderSurface::metrics(Style::thumbnail).cornerRadius;
    for (const double ratio : {1.0, 2.0}) {
        for (const QRectF& rect : {QRectF(10.4, 10.6, 200.3, 300.45), QRectF(7.7, 9.2, 230.5, 615.3), QRectF(5.5, 4.25, 60, 13)}) {
            // Leaves 10 points free beyond the right and bottom edges, so paint outside the card
            // would show up as a difference. The first rectangle ends at 210.7 × 311.05, giving
            // 221 × 321 pixels at ratio 1 and 441 × 642 at ratio 2.
            const auto canvas = [&] {
                QImage image((QSizeF(rect.right() + 10, rect.bottom() + 10) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::white);
                return image;
            };
            QImage pieces = canvas();
            {
                // The inner block ends the painter before the image's pixels are read.
                QPainter p(&pieces);
                ScreenshotPlaceholderSurface::paint(p, rect, Style::thumbnail, borderOnly, 0);
            }
            QImage whole = canvas();
            {
                QPainter p(&whole);
                p.setRenderHint(QPainter::Antialiasing);
                QPainterPath card;
                // The radius cannot exceed half of either side; in the 60 × 13 card it is at most
                // 6.5.
                const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
                card.addRoundedRect(rect, r, r);
                // The pen is centred on the outline, so the clip leaves only the inner half of its
                // 1 point width.
                p.setClipPath(card);
                QColor stroke(Qt::black);
                stroke.setAlphaF(0.15f);
                QPen pen(stroke, 1);
                pen.setMiterLimit(10);
                // As the card drew it before: the whole outline once a band of 16 lines.
                paintInInlineRasterBands(p, rect, [&](const QRectF&) { p.strokePath(card, pen); }, 16);
            }
            for (int y = 0; y < whole.height(); ++y) {
                for (int x = 0; x < whole.width(); ++x) {
                    // Allows one level of rounding in each channel. The border itself, black at 15
                    // percent on white, differs from the background by about 38 levels a channel,
                    // so a missing or doubled piece is far outside this.
                    ASSERT_LE(placeholderContrast(pieces.pixelColor(x, y), whole.pixelColor(x, y)), 3)
                        << "ratio " << ratio << ", rect height " << rect.height() << ", at " << x << "," << y;
                }
            }
        }
    }
}

class ScreenshotPlaceholderSurfaceShotTest : public glimmerdeck::test::TempRootTest {};

// Writes every style in both palettes, still and at the top of the pulse, to PNGs in the test's
// temporary root, or in GLIMMERDECK_TEST_SHOTS when that names a folder (to look at them).
TEST_F(ScreenshotPlaceholderSurfaceShotTest, StylesDrawInLightAndDarkPalettes) {
    const QString shots = qEnvironmentVariableIsSet("GLIMMERDECK_TEST_SHOTS") ? qEnvironmentVariable("GLIMMERDECK_TEST_SHOTS")
                                                                               : root();
    QDir().mkpath(shots);
    const struct {
        const char* name;
        QPalette palette;
        bool dark;
    } palettes[] = {{"light", lightPlaceholderPalette(), false}, {"dark", darkPlaceholderPalette(), true}};
    const struct {
        const char* name;
        Style style;
        QSize size;
    } styles[] = {{"thumbnail", Style::thumbnail, {220, 300}}, {"related", Style::related, {96, 128}},
                  {"detail", Style::detail, {480, 360}}};
    for (const auto& p : palettes) {
        for (const auto& s : styles) {
            SCOPED_TRACE(std::string(p.name) + " " + s.name);
            QImage still;
            // Still has to come first: the pass at phase 1 compares its heading with the image
            // kept from phase 0.
            for (const double phase : {0.0, 1.0}) {
                // Two device pixels a point, so positions from skeleton() are doubled below before
                // a pixel is read.
                QImage image(s.size * 2, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(2);
                image.fill(Qt::transparent);
                {
                    QPainter painter(&image);
                    ScreenshotPlaceholderSurface::paint(painter, QRectF(QPointF(0, 0), QSizeF(s.size)), s.style, p.palette, phase);
                }
                ASSERT_TRUE(image.save(QDir(shots).filePath(
                    QStringLiteral("placeholder-%1-%2-%3.png").arg(p.name, s.name).arg(phase == 0 ? "still" : "pulse"))));

                // The corner falls outside the rounded card; the middle follows the palette.
                EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
                const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
                if (p.dark) {
                    EXPECT_LT(middle.lightness(), 70);
                } else {
                    EXPECT_GT(middle.lightness(), 220);
                }
                // The first text line is drawn stronger than the others.
                const auto skeleton = ScreenshotPlaceholderSurface::skeleton(QRectF(QPointF(0, 0), QSizeF(s.size)), s.style);
                // Reads 4 device pixels in from the bar's left end and at mid height, away from
                // its blended edges.
                const auto sample = [&](const QRectF& bar) {
                    return image.pixelColor(int(bar.left() * 2 + 4), int(bar.center().y() * 2));
                };
                // Taken 4 points from the right edge, inside the padding of at least 8 where no
                // bar reaches, and at the first line's height so the card's own shade is
                // comparable.
                const QColor background = image.pixelColor(image.width() - 2 * 4, int(skeleton.lines[0].center().y() * 2));
                const int first = placeholderContrast(sample(skeleton.lines[0]), background);
                const int second = placeholderContrast(sample(skeleton.lines[1]), background);
                EXPECT_GT(second, 0);
                EXPECT_GT(first, second);
                if (phase == 0) {
                    still = image;
                } else {
                    EXPECT_NE(sample(skeleton.heading), still.pixelColor(int(skeleton.heading.left() * 2 + 4),
                                                                         int(skeleton.heading.center().y() * 2)));
                }
            }
        }
    }
}

} // namespace
} // namespace glimmerdeck::ui
