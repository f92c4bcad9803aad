// The detail sheet's image area: which of the image, the preloaded image, the failure message and
// the loading placeholder it shows; the fitted image's letterboxing and the message states grabbed in
// a light and a dark palette (also into $GLIMMERDECK_GRAB_DIR when set); the placeholder's pulse.
#include "ui/detail/DetailImageSection.h"
#include "ui/images/ScreenshotImageView.h"
#include "ui/images/ScreenshotPlaceholderSurface.h"

#include "core/VirtualClock.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "support/ui/DetailGrabPalettes.h"
#include "ui/widgets/ScaledFont.h"

#include <QAccessible>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

using namespace std::chrono_literals;
using Content = DetailImageSection::Content;

// Holds what the section's tests share: a temporary folder for grabs, a helper that puts a section
// in a window, and a clock that moves only when a test advances it.
class DetailImageSectionTest : public glimmerdeck::test::TempRootTest {
protected:
    // A window of the palette holding one section of `size`, shown.
    struct Shown {
        // The window owns the section, so the raw pointer is valid only while this struct is kept.
        std::unique_ptr<QWidget> window;
        DetailImageSection* section;
    };
    Shown show(bool dark, QSize size) {
        Shown shown{std::make_unique<QWidget>(), nullptr};
        // The palette is set before the section is created, so the section starts out with the
        // colours it is grabbed in.
        shown.window->setPalette(detailGrabs::palette(dark));
        shown.window->setAutoFillBackground(true);
        // The sheet behind the section: Base, so the letterbox bands show what is behind it.
        shown.window->setBackgroundRole(QPalette::Base);
        auto* column = new QVBoxLayout(shown.window.get());
        // With no margins the section fills the window, so a position inside the section is the
        // same position in the window's grab.
        column->setContentsMargins(0, 0, 0, 0);
        shown.section = new DetailImageSection(shown.window.get());
        column->addWidget(shown.section);
        shown.window->resize(size);
        shown.window->show();
        // Lays the section out at once, so that rectangles read right after this call are final.
        shown.window->layout()->activate();
        return shown;
    }

    // Shared because the pulse is built from the same clock that the test then advances.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
};

// Three flags give eight combinations and the table lists them all. An image beats a preloaded
// one, and either beats the failure: with preloaded and failed both set, the preloaded image
// stays.
TEST_F(DetailImageSectionTest, TheFullImageWinsThenThePreloadedOneAndTheFailureShowsOnlyWithNeither) {
    const QImage full = glimmerdeck::test::twoToneImage(1400, 900);
    // The size and colours differ from the full image, so the two cannot be mistaken for one
    // another.
    const QImage preloaded = glimmerdeck::test::twoToneImage(280, 180, Qt::green, Qt::yellow);
    const struct {
        bool image;
        bool preloaded;
        bool failed;
        Content content;
    } cases[] = {
        {false, false, false, Content::loading},       {false, false, true, Content::failure},
        {false, true, false, Content::preloadedImage}, {false, true, true, Content::preloadedImage},
        {true, false, false, Content::image},          {true, false, true, Content::image},
        {true, true, false, Content::image},           {true, true, true, Content::image},
    };
    // One section goes through all the cases in turn, so each row also checks that the previous
    // content is left behind.
    DetailImageSection section;
    section.resize(600, 500);
    section.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image << c.preloaded << c.failed);
        // A null image is how the owner takes an image away again.
        section.setImage(c.image ? full : QImage());
        section.setPreloadedImage(c.preloaded ? preloaded : QImage());
        section.setDidFailToLoadImage(c.failed);
        EXPECT_EQ(section.content(), c.content);
        const bool showsImage = c.content == Content::image || c.content == Content::preloadedImage;
        EXPECT_EQ(section.imageView().isVisible(), showsImage);
        const QImage expected = c.content == Content::image ? full : c.content == Content::preloadedImage ? preloaded : QImage();
        // Copies of a QImage share their data and keep the same cache key, so equal keys prove
        // that this very image is held, not one that looks like it. With no image, both sides are
        // null and their keys match.
        EXPECT_EQ(section.imageView().image().cacheKey(), expected.cacheKey());
        // The placeholder has a rectangle only while loading; the failure message stands without
        // one.
        EXPECT_EQ(section.placeholderRect().isEmpty(), c.content != Content::loading);
        // The title is the message's heading, so it is present for both loading and failure and
        // empty once an image shows.
        EXPECT_EQ(section.title().isEmpty(), showsImage);
    }
}

TEST_F(DetailImageSectionTest, AnImageIsFittedWholeAndCentredOnWholeDevicePixels) {
    // The smaller of the two scales wins and the rest is split evenly. 1600 x 900 in 800 x 800
    // scales by 0.5 to 800 x 450, which leaves 350 and so a top of 175. The same rule enlarges 100
    // x 50 to 400 x 200 in a 400 square. An empty image or area gives an empty rectangle.
    const struct {
        const char* name;
        QSizeF image;
        QRectF area;
        double ratio;
        QRectF fitted;
    } cases[] = {
        {"wide in square: bands above and below", {1600, 900}, {0, 0, 800, 800}, 1, {0, 175, 800, 450}},
        {"tall in wide: bands left and right", {600, 1200}, {0, 0, 900, 500}, 1, {325, 0, 250, 500}},
        {"same shape fills", {1400, 700}, {0, 0, 700, 350}, 1, {0, 0, 700, 350}},
        {"small image grows to fit", {100, 50}, {0, 0, 400, 400}, 1, {0, 100, 400, 200}},
        {"offset area", {200, 100}, {10, 20, 200, 200}, 1, {10, 70, 200, 100}},
        {"fraction rounds to a pixel", {1000, 333}, {0, 0, 301, 301}, 1, {0, 101, 301, 100}},
        {"half points on a 2x screen", {1000, 333}, {0, 0, 301, 301}, 2, {0, 100.5, 301, 100}},
        {"empty image", {0, 0}, {0, 0, 300, 300}, 1, {}},
        {"empty area", {300, 200}, {0, 0, 0, 300}, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The size is rounded before the position. 1000 x 333 in 301 x 301 is about 100.23 high,
        // rounded to 100, and half of the remaining 201 is 100.5. At ratio 1 that becomes 101; at
        // ratio 2 a half point is a whole device pixel and stays.
        const QRectF fitted = ScreenshotImageView::fittedRect(c.image, c.area, c.ratio);
        EXPECT_NEAR(fitted.x(), c.fitted.x(), 1e-9);
        EXPECT_NEAR(fitted.y(), c.fitted.y(), 1e-9);
        EXPECT_NEAR(fitted.width(), c.fitted.width(), 1e-9);
        EXPECT_NEAR(fitted.height(), c.fitted.height(), 1e-9);
    }
}

// The grab shows a fault in the fit: an image cropped, off centre, stretched, or bands not left to
// the sheet behind. Each image's two halves must meet at the centre and its edges sit where the fit says.
TEST_F(DetailImageSectionTest, GrabsShowTheFittedImageLetterboxedOnWhatIsBehindInALightAndADarkPalette) {
    // The section is 520 x 420. The wide image fills its width and leaves bands above and below;
    // the tall one becomes 210 x 420 and leaves them left and right, so both branches below are
    // taken.
    const struct {
        const char* name;
        QImage image;
    } images[] = {
        {"wide", glimmerdeck::test::twoToneImage(1600, 900, QColor(220, 40, 40), QColor(30, 90, 220))},
        {"tall", glimmerdeck::test::twoToneImage(700, 1400, QColor(40, 170, 90), QColor(240, 190, 30))},
    };
    for (const bool dark : {false, true}) {
        for (const auto& picture : images) {
            SCOPED_TRACE(testing::Message() << picture.name << (dark ? " dark" : " light"));
            Shown shown = show(dark, QSize(520, 420));
            shown.section->setImage(picture.image);
            // The grab is brought to a format without alpha, so its pixels compare equal to the
            // opaque colours expected below.
            const QImage grab = shown.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
            detailGrabs::save(grab, root(),
                              QStringLiteral("detail-image-%1-%2.png").arg(picture.name, detailGrabs::paletteName(dark)));
            const QRect fitted = shown.section->imageView().imageRect().toRect();
            const QColor behind = detailGrabs::palette(dark).color(QPalette::Base);
            // The test image is split into a left and a right half, so its first and last pixels
            // of a row give the two colours to look for.
            const QColor left = picture.image.pixelColor(0, 0);
            const QColor right = picture.image.pixelColor(picture.image.width() - 1, 0);
            const int midY = fitted.center().y();
            // Inside: the left half, then the right, meeting in the middle.
            EXPECT_EQ(grab.pixelColor(fitted.left() + 2, midY), left);
            EXPECT_EQ(grab.pixelColor(fitted.right() - 2, midY), right);
            EXPECT_EQ(grab.pixelColor(fitted.center().x() - 3, midY), left);
            EXPECT_EQ(grab.pixelColor(fitted.center().x() + 3, midY), right);
            // Outside: what is behind the section, evenly on both sides.
            if (fitted.top() > 0) {
                // The first row outside the image must already be the sheet's colour, so an image
                // one pixel too tall is noticed.
                EXPECT_EQ(grab.pixelColor(fitted.center().x(), fitted.top() - 1), behind);
                EXPECT_EQ(grab.pixelColor(fitted.center().x(), fitted.bottom() + 1), behind);
                // An odd remainder cannot be split evenly: 127 free rows give 63 and 64, hence the
                // allowance of one.
                EXPECT_LE(std::abs(fitted.top() - (grab.height() - 1 - fitted.bottom())), 1);
                EXPECT_EQ(fitted.width(), 520);
            } else {
                EXPECT_EQ(grab.pixelColor(fitted.left() - 1, midY), behind);
                EXPECT_EQ(grab.pixelColor(fitted.right() + 1, midY), behind);
                EXPECT_LE(std::abs(fitted.left() - (grab.width() - 1 - fitted.right())), 1);
                EXPECT_EQ(fitted.height(), 420);
            }
            // Kept to its shape.
            EXPECT_NEAR(double(fitted.width()) / fitted.height(), double(picture.image.width()) / picture.image.height(), 0.01);
        }
    }
}

// The placeholder and the failure message on the window colour with legible secondary texts.
TEST_F(DetailImageSectionTest, GrabsShowThePlaceholderAndTheFailureOnTheWindowColourInALightAndADarkPalette) {
    for (const bool dark : {false, true}) {
        for (const bool failed : {false, true}) {
            SCOPED_TRACE(testing::Message() << (failed ? "failure" : "loading") << (dark ? " dark" : " light"));
            Shown shown = show(dark, QSize(560, 460));
            // Passing false leaves the section as it was created, with no image and no failure,
            // which is the loading state.
            shown.section->setDidFailToLoadImage(failed);
            const QImage grab = shown.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
            detailGrabs::save(grab, root(),
                              QStringLiteral("detail-%1-%2.png")
                                  .arg(failed ? QStringLiteral("failure") : QStringLiteral("loading"), detailGrabs::paletteName(dark)));
            const QPalette palette = detailGrabs::palette(dark);
            const QColor window = palette.color(QPalette::Window);
            // show() fills the window with Base, yet opposite corners must have the Window colour:
            // in these two states the section paints its own ground instead of letting the sheet
            // through.
            EXPECT_EQ(grab.pixelColor(2, 2), window);
            EXPECT_EQ(grab.pixelColor(grab.width() - 3, grab.height() - 3), window);
            // Text pixels stand out from the window colour, toward the text colour.
            const double background = detailGrabs::luminance(window);
            const double text = detailGrabs::luminance(palette.color(QPalette::WindowText));
            int legible = 0;
            for (int y = 0; y < grab.height(); ++y)
                for (int x = 0; x < grab.width(); ++x) {
                    const double l = detailGrabs::luminance(grab.pixelColor(x, y));
                    // A pixel counts only if it is clearly off the background and nearer to the
                    // text colour. With a background of 1 and text at 0, a luminance of 0.4
                    // counts, while 0.6 does not: it is 0.4 off the background but still nearer to
                    // it.
                    if (std::abs(l - background) > 0.3 && std::abs(l - text) < std::abs(l - background)) ++legible;
                }
            EXPECT_GT(legible, 150);
            // Only the loading state has a placeholder surface to look at.
            if (!failed) {
                const QRectF surface = shown.section->placeholderRect();
                EXPECT_EQ(surface.width(), 560);
                EXPECT_GE(surface.height(), DetailImageSection::placeholderMinimumHeight);
                EXPECT_LE(surface.height(), DetailImageSection::placeholderMaximumHeight);
                // The surface is drawn where it is laid out: its heading bar stands on it.
                const QRectF heading = ScreenshotPlaceholderSurface::skeleton(surface, ScreenshotPlaceholderSurface::Style::detail).heading;
                EXPECT_NE(grab.pixelColor(heading.center().toPoint()), window);
                // This point lies above the heading bar and must differ from the window too, which
                // proves that the surface itself is painted and not just the bar on it.
                EXPECT_EQ(grab.pixelColor(heading.center().toPoint() - QPoint(0, int(heading.height()) + 4)).rgb() == window.rgb(),
                          false);
            }
        }
    }
}

TEST_F(DetailImageSectionTest, ThePlaceholderTakesWhatTheTextsLeaveBetweenItsBoundsAndTheStackIsCentred) {
    DetailImageSection section;
    section.show();
    const QFontMetricsF title(scaledFont(section.font(), 13, QFont::DemiBold));
    const QFontMetricsF subtitle(scaledFont(section.font(), 11));
    // The height of both texts comes from the same fonts and the gap of 8 between them, so the
    // cases below hold with whatever font the platform has. Rounding each line up makes the sum a
    // whole number.
    const double texts = std::ceil(title.height()) + 8 + std::ceil(subtitle.height());
    // Take texts of 40 as an example: a height of 288 leaves 288 - 8 - 40 = 240 for the surface.
    // At 268 it is 220 and at 308 it is 260, and beyond those two it is held at the bound.
    const struct {
        int height;
        double surface;
    } cases[] = {
        {200, 220},                          // too short: the least, overflowing evenly
        {int(220 + 8 + texts), 220},         // exactly the least
        {int(240 + 8 + texts), 240},         // in between: all that is left
        {int(260 + 8 + texts), 260},         // exactly the most
        {900, 260},                          // tall: the most, centred
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        section.resize(480, c.height);
        const QRectF surface = section.placeholderRect();
        EXPECT_DOUBLE_EQ(surface.height(), c.surface);
        EXPECT_DOUBLE_EQ(surface.width(), 480);
        const double stack = c.surface + 8 + texts;
        // With texts of 40, a height of 900 puts the surface at (900 - 308) / 2 = 296. A height of
        // 200 gives (200 - 268) / 2 = -34, so a stack that is too tall sticks out equally at both
        // ends.
        EXPECT_NEAR(surface.top(), (c.height - stack) / 2, 0.5);
    }
}

TEST_F(DetailImageSectionTest, ThePlaceholderPulsesWhileShownAndStopsForAnImageOrReduceMotion) {
    // Declared before the section, which is handed its address, so the pulse is destroyed after
    // the section.
    ScreenshotPlaceholderPulse pulse(clock);
    DetailImageSection section;
    section.resize(500, 500);
    // Setting the pulse is not enough to subscribe; the section joins once it is shown, so one
    // that is off screen costs no ticks.
    section.setPulse(&pulse);
    EXPECT_EQ(pulse.subscriberCount(), 0); // not on screen yet
    section.show();
    EXPECT_EQ(pulse.subscriberCount(), 1);
    // Nothing moves during the arming delay, so the delay plus half a swing puts the phase at 0.5.
    clock->advance(ScreenshotPlaceholderPulse::armingDelay + ScreenshotPlaceholderPulse::swingDuration / 2);
    EXPECT_NEAR(section.placeholderPhase(), 0.5, 1e-3);

    // Content that hides the placeholder must also end the subscription and put the phase back to
    // 0, otherwise the next loading state would begin in mid-swing.
    section.setPreloadedImage(glimmerdeck::test::twoToneImage(200, 120));
    EXPECT_EQ(pulse.subscriberCount(), 0);
    EXPECT_EQ(section.placeholderPhase(), 0);

    // Back to loading (another screenshot): the pulse starts again from still.
    section.setPreloadedImage(QImage());
    EXPECT_EQ(pulse.subscriberCount(), 1);
    EXPECT_EQ(section.placeholderPhase(), 0);
    // The arming delay has to pass again after the restart; a full swing then ends at phase 1.
    clock->advance(ScreenshotPlaceholderPulse::armingDelay + ScreenshotPlaceholderPulse::swingDuration);
    EXPECT_NEAR(section.placeholderPhase(), 1, 1e-3);

    // Reduced motion drops the subscriber although the placeholder is still showing, and the
    // surface goes back to rest.
    pulse.setReducesMotion(true);
    EXPECT_EQ(pulse.subscriberCount(), 0);
    EXPECT_EQ(section.placeholderPhase(), 0);
    pulse.setReducesMotion(false);
    // The failure message has no placeholder to animate, so no subscription may remain with motion
    // allowed again.
    section.setDidFailToLoadImage(true);
    EXPECT_EQ(pulse.subscriberCount(), 0);
    section.setDidFailToLoadImage(false);
    // Hiding the section while it is loading ends the subscription as well, with no change of
    // content needed.
    section.hide();
    EXPECT_EQ(pulse.subscriberCount(), 0);
}

TEST_F(DetailImageSectionTest, AssistiveTechnologyReadsTheImageAsOneGraphicAndTheMessagesAsText) {
    Shown shown = show(false, QSize(400, 400));
    // Qt keeps and frees this interface, so the test must not delete it. The same pointer is used
    // throughout, which checks that the texts are read live and follow the section's state.
    QAccessibleInterface* section = QAccessible::queryAccessibleInterface(shown.section);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->text(QAccessible::Name), QStringLiteral("Loading screenshot…"));
    EXPECT_EQ(section->text(QAccessible::Description), QStringLiteral("Preparing detail preview"));
    shown.section->setDidFailToLoadImage(true);
    EXPECT_EQ(section->text(QAccessible::Name), QStringLiteral("Couldn't load screenshot"));
    EXPECT_EQ(section->text(QAccessible::Description), QStringLiteral("Try reopening once the image is available."));

    shown.section->setImage(glimmerdeck::test::twoToneImage(800, 600));
    // With an image showing, the section itself has no name; the image view carries the only one,
    // so the picture is not announced twice.
    EXPECT_TRUE(section->text(QAccessible::Name).isEmpty());
    // The cast is needed because imageView() returns a const reference while Qt's lookup takes a
    // non-const object; nothing is changed through it.
    QAccessibleInterface* image = QAccessible::queryAccessibleInterface(const_cast<ScreenshotImageView*>(&shown.section->imageView()));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->role(), QAccessible::Graphic);
    EXPECT_EQ(image->text(QAccessible::Name), QStringLiteral("Screenshot image"));
    // No children, so a screen reader stops at the graphic and finds nothing to step into.
    EXPECT_EQ(image->childCount(), 0);
}

} // namespace
} // namespace glimmerdeck::ui
