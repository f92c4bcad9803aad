// The gallery's screenshot cell as it paints: one cell drawn into an image per state in light and dark
// palettes, its crop, its descriptions, and its pointer regions on a real grid driven by mouse events.
#include "ui/gallery/ScreenshotThumbnailCellPainter.h"

#include "support/EventLoopWait.h"
#include "support/TempRoot.h"

#include "core/VirtualClock.h"
#include "support/ui/OnePictureCache.h"
#include "ui/gallery/CellDrawBudget.h"
#include "ui/gallery/GalleryGridScrollView.h"
#include "ui/gallery/ScreenshotThumbnailCellController.h"
#include "ui/gallery/ScreenshotThumbnailMenuButtonFade.h"
#include "ui/images/ScreenshotAccessibilityDescription.h"
#include "ui/images/ScreenshotPlaceholderSurface.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace glimmerdeck::ui::test {
namespace {

using Face = ScreenshotThumbnailCellPainter::Face;

// Fixed colours for the roles these tests compare, so the results don't hang on the desktop's
// theme. Window and Base differ by 16 a channel, 48 in `cellPainterDistance`, which keeps the
// plain surface apart from the canvas around it.
QPalette cellPainterLightPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(0x1a, 0x1a, 0x1a));
    palette.setColor(QPalette::Mid, QColor(0xb0, 0xb0, 0xb0));
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    return palette;
}

// The dark counterpart. Window and Base are closer here, 10 a channel or 30 in all, still well
// beyond the tolerance of 8 used for the surface.
QPalette cellPainterDarkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Base, QColor(0x28, 0x28, 0x28));
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::Mid, QColor(0x55, 0x55, 0x55));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xff));
    return palette;
}

// The sum of the differences in red, green and blue, from 0 for the same colour to 765 for black
// against white. Alpha is left out. The test picture against white gives 25 + 135 + 225 = 385.
int cellPainterDistance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Scales each channel towards black, which is what a black overlay of opacity 1 − `keep` leaves.
// The test picture (230, 120, 30) kept at 0.7 becomes (161, 84, 21).
QColor cellPainterDimmed(QColor colour, double keep) {
    return QColor::fromRgbF(float(colour.redF() * keep), float(colour.greenF() * keep), float(colour.blueF() * keep));
}

// A strong orange, far from the palettes' colours: 370 from the light highlight and 413 from the
// dark one. Its lightness is 130, so none of its pixels can pass for the badge's white symbol.
const QColor kCellPainterPicture(230, 120, 30);

// The button's face: the window colour, nearly opaque, over what the cell shows.
QColor cellPainterButtonFace(const QPalette& palette, QColor under) {
    // The same blend the painter is expected to make, 0.92 of the window colour over 0.08 of what
    // lies beneath. In the light palette over the test picture, blue comes to 0.92 × 239 + 0.08 ×
    // 30, about 222.
    const QColor window = palette.color(QPalette::Window);
    const auto mix = [](double a, double b) { return float(0.92 * a + 0.08 * b); };
    return QColor::fromRgbF(mix(window.redF(), under.redF()), mix(window.greenF(), under.greenF()), mix(window.blueF(), under.blueF()));
}
// Leaves a margin of 10 around the cell, so the window colour can be sampled outside it. The
// centre is at (110, 160) and the trailing bottom corner at (210, 310).
const QRectF kCellPainterFrame(10, 10, 200, 300);

QImage cellPainterSolidImage(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// One cell of `face` in `frame`, painted onto the palette's window colour.
QImage paintThumbnailCell(const ScreenshotThumbnailCellPainter& painter, const QPalette& palette, bool hovered,
                          const QRectF& frame = kCellPainterFrame) {
    // Adds the same margin of 10 on the far sides, giving 220 × 320 for the default frame. A
    // fractional edge is cut to a whole number first: 210.7 becomes 210.
    QImage canvas(QSize(int(frame.right()) + 10, int(frame.bottom()) + 10), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(palette.color(QPalette::Window));
    QPainter p(&canvas);
    const GalleryGridRenderedItem item{QStringLiteral("photos://cell"), 0, {}};
    painter.paintCell(p, GalleryGridCellPaint{item, frame, nullptr, palette, hovered});
    return canvas;
}

// One row of inputs. The phase reaches the painter through `faceFor`, the selected and hidden
// flags through their callbacks, the hover through the cell paint itself, and `dark` picks the
// palette.
struct CellPaintCase {
    const char* name;
    BrowseImagePhase::Case phase;
    bool selected;
    bool hidden;
    bool hovered;
    bool dark;
};

// Gives the test a temporary directory, where the painted cells are saved unless the environment
// names another.
class ScreenshotThumbnailCellPaintTest : public glimmerdeck::test::TempRootTest {};

TEST_F(ScreenshotThumbnailCellPaintTest, DrawsTheRingOverlayButtonAndPictureOnlyInTheirStates) {
    using Case = BrowseImagePhase::Case;
    const CellPaintCase cases[] = {
        {"plain picture", Case::loaded, false, false, false, false},
        {"selected picture", Case::loaded, true, false, false, false},
        {"hidden picture", Case::loaded, false, true, false, false},
        {"hovered picture", Case::loaded, false, false, true, false},
        {"everything at once", Case::loaded, true, true, true, false},
        {"loading", Case::loading, false, false, false, false},
        {"unavailable", Case::unavailable, false, false, false, false},
        {"dark plain picture", Case::loaded, false, false, false, true},
        {"dark selected hovered", Case::loaded, true, false, true, true},
        {"dark hidden", Case::loaded, false, true, false, true},
        {"dark loading selected", Case::loading, true, false, false, true},
        {"dark unavailable hovered", Case::unavailable, false, false, true, true},
    };
    // With the variable set the images go to that directory and can be looked at after the run;
    // otherwise they land in the temporary root. The directory is created first because saving an
    // image does not create one.
    const QString shots = qEnvironmentVariableIsSet("GLIMMERDECK_TEST_SHOTS") ? qEnvironmentVariable("GLIMMERDECK_TEST_SHOTS") : root();
    QDir().mkpath(shots);
    constexpr double placeholderPhase = 0.6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPalette palette = c.dark ? cellPainterDarkPalette() : cellPainterLightPalette();
        const BrowseImagePhase phase = c.phase == Case::loaded
                                           ? BrowseImagePhase::loaded(cellPainterSolidImage({400, 600}, kCellPainterPicture))
                                       : c.phase == Case::loading ? BrowseImagePhase::loading()
                                                                  : BrowseImagePhase::unavailable();
        ScreenshotThumbnailCellPainter::Dependencies dependencies;
        // The callbacks hold the loop's variables by reference, which works because the painter is
        // built and used within the same round.
        dependencies.faceFor = [&](const GalleryGridCellPaint&) { return Face{phase, placeholderPhase}; };
        dependencies.isSelected = [&](const QString&) { return c.selected; };
        dependencies.isHidden = [&](const QString&) { return c.hidden; };
        const ScreenshotThumbnailCellPainter painter(dependencies);
        const QImage cell = paintThumbnailCell(painter, palette, c.hovered);
        // The file is named after the case with its spaces turned into dashes, so "selected
        // picture" is saved as thumbnail-cell-selected-picture.png. The names must stay different
        // or one case would overwrite another's image.
        ASSERT_TRUE(cell.save(QDir(shots).filePath(QStringLiteral("thumbnail-cell-%1.png").arg(QString::fromLatin1(c.name).replace(' ', '-')))));

        // What the surface shows, away from the overlays.
        QColor surface;
        if (c.phase == Case::loaded) {
            surface = kCellPainterPicture;
        } else if (c.phase == Case::unavailable) {
            surface = palette.color(QPalette::Base);
        } else {
            // The placeholder's colour depends on the palette and the pulse, so no constant is
            // compared. The same surface is drawn alone in the same frame at the same pulse, and
            // the pixel at the same place is taken from it.
            QImage reference(cell.size(), QImage::Format_ARGB32_Premultiplied);
            reference.fill(palette.color(QPalette::Window));
            QPainter p(&reference);
            ScreenshotPlaceholderSurface::paint(p, kCellPainterFrame, ScreenshotPlaceholderSurface::Style::thumbnail, palette,
                                                placeholderPhase);
            p.end();
            surface = reference.pixelColor(kCellPainterFrame.center().toPoint());
        }
        // A hidden cell keeps 0.7 of each channel under its overlay. The expected colour is
        // derived from the surface, so one check serves each phase; the tolerance of 8 is for
        // rounding.
        const QColor shown = c.hidden ? cellPainterDimmed(surface, 0.7) : surface;
        EXPECT_LT(cellPainterDistance(cell.pixelColor(kCellPainterFrame.center().toPoint()), shown), 8);

        // The ring lies inside the border, 3 points wide, in the highlight colour.
        const QPoint ringSample(int(kCellPainterFrame.left()) + 2, int(kCellPainterFrame.center().y()));
        const int ringDistance = cellPainterDistance(cell.pixelColor(ringSample), palette.color(QPalette::Highlight));
        if (c.selected) {
            EXPECT_LT(ringDistance, 8);
        } else {
            // Not selected, the same pixel shows the surface or the border and must be clearly
            // different from the highlight, not merely a little off.
            EXPECT_GT(ringDistance, 40);
        }
        // The ring stops at its width: just inside it the surface shows again.
        EXPECT_LT(cellPainterDistance(cell.pixelColor(ringSample + QPoint(3, 0)), shown), 16);

        // The badge's symbol is white, in the bottom-trailing corner, only on a hidden screenshot.
        int white = 0;
        // For the default frame the square starts at (174, 274), 210 − 8 − 28 and 310 − 8 − 28,
        // and is 28 pixels wide and high.
        const QRect badge(int(kCellPainterFrame.right()) - 8 - 28, int(kCellPainterFrame.bottom()) - 8 - 28, 28, 28);
        for (int y = badge.top(); y <= badge.bottom(); ++y) {
            // QRect's `right()` and `bottom()` are the last pixels inside, hence the inclusive
            // loops: 174 to 201 is 28 columns. Near-white pixels are counted rather than one
            // sampled, so the symbol's exact shape does not matter.
            for (int x = badge.left(); x <= badge.right(); ++x) white += cell.pixelColor(x, y).lightness() > 240 ? 1 : 0;
        }
        if (c.hidden) {
            EXPECT_GT(white, 40);
        } else if (c.phase == Case::loaded) {
            // Only a loaded picture is held to no white at all. The unavailable surface shows the
            // Base colour, which is itself white in the light palette.
            EXPECT_EQ(white, 0);
        }

        // Between the button's dots its round face shows the window colour, while hovered only.
        const QRectF button = ScreenshotThumbnailCellPainter::menuButtonRect(kCellPainterFrame);
        // The button is centred on (190, 30) in the default frame. A step of 2.2 to the right
        // rounds to pixel (192, 30), next to the middle dot and not on it.
        const QPoint between = (button.center() + QPointF(2.2, 0)).toPoint();
        const int buttonDistance = cellPainterDistance(cell.pixelColor(between), cellPainterButtonFace(palette, shown));
        const int surfaceDistance = cellPainterDistance(cell.pixelColor(between), shown);
        if (c.hovered) {
            EXPECT_LT(buttonDistance, 10);
            const QPoint dot = button.center().toPoint();
            // A dot is only a few pixels across and may blend with the face around it, so this
            // asks for a colour near the text colour and not for an exact match.
            EXPECT_LT(cellPainterDistance(cell.pixelColor(dot), palette.color(QPalette::WindowText)), 150);
        } else if (c.phase != Case::loading) {
            // A loading cell is left out because `shown` was read at the centre, and the
            // placeholder need not have that same colour up where the button would be.
            EXPECT_LT(surfaceDistance, 8);
        }

        // The corner lies outside the rounded shape.
        EXPECT_EQ(cell.pixelColor(kCellPainterFrame.topLeft().toPoint()), palette.color(QPalette::Window));
    }
}

// Cells sit at fractional positions; the overlay and the surface are drawn in pieces, which must meet
// without a seam: every row down the middle of the cell and down its border shows the same colour.
TEST(ScreenshotThumbnailCellPainterTest, PiecesOfAFractionallyPlacedCellMeetWithoutSeams) {
    // The two surfaces without a pulse, each under the hidden overlay. In both, each column
    // checked below should be one even colour from top to bottom.
    for (const auto& phase : {BrowseImagePhase::unavailable(), BrowseImagePhase::loaded(cellPainterSolidImage({300, 450}, kCellPainterPicture))}) {
        ScreenshotThumbnailCellPainter::Dependencies dependencies;
        dependencies.faceFor = [&](const GalleryGridCellPaint&) { return Face{phase, 0}; };
        dependencies.isHidden = [](const QString&) { return true; };
        // Each edge is fractional: the right one falls at 210.7 and the bottom one at 311.05.
        // Whole numbers would put the joins on pixel borders, where pieces meet cleanly anyway.
        const QRectF frame(10.4, 10.6, 200.3, 300.45);
        const QImage cell = paintThumbnailCell(ScreenshotThumbnailCellPainter(dependencies), cellPainterLightPalette(), false, frame);
        for (const int x : {100, int(frame.left()), int(frame.right())}) {
            const QColor first = cell.pixelColor(x, int(frame.top()) + 12);
            // Rows 22 to 266: the first 12 are skipped for the rounded corner and the last 44 for
            // the corner below and the badge.
            for (int y = int(frame.top()) + 12; y < int(frame.bottom()) - 44; ++y) {
                // If two antialiased pieces each covered half of a row, an overlay of 0.3 would
                // darken it by 1 − 0.85 × 0.85 = 0.2775. Red 230 would then come to 166 instead of
                // 161, which a tolerance of 1 catches.
                ASSERT_LE(cellPainterDistance(cell.pixelColor(x, y), first), 1) << "column " << x << ", row " << y;
            }
        }
    }
}

// The picture is drawn band by band, each band only its own rows of the scaled image: inside its border
// it shows what one smooth draw of the whole picture shows, for a picture scaled up and one scaled down.
TEST(ScreenshotThumbnailCellPainterTest, APictureDrawnInBandsShowsWhatOneDrawShows) {
    // The hue moves by 1 a column and 2 a row, and the brightness climbs by 1 a row, starting over
    // after 190. Neighbouring rows therefore differ, and a band taken from the wrong rows shows
    // up.
    QImage picture(300, 450, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) picture.setPixelColor(x, y, QColor::fromHsv((x + 2 * y) % 360, 200, 60 + y % 190));
    }
    // The picture is 300 wide, so the first frame shrinks it to about 0.67 and the second enlarges
    // it to about 1.37.
    for (const QRectF& frame : {QRectF(10.4, 10.6, 200.3, 300.45), QRectF(7.7, 9.2, 410.5, 615.3)}) {
        ScreenshotThumbnailCellPainter::Dependencies dependencies;
        dependencies.faceFor = [&](const GalleryGridCellPaint&) { return Face{BrowseImagePhase::loaded(picture), 0}; };
        const QPalette palette = cellPainterLightPalette();
        const QImage cell = paintThumbnailCell(ScreenshotThumbnailCellPainter(dependencies), palette, false, frame);
        // The reference has the cell's size and format, so that both are rounded in the same way.
        // Its painter sits in a scope of its own and has finished before any pixel is read.
        QImage whole(cell.size(), cell.format());
        whole.fill(palette.color(QPalette::Window));
        {
            QPainter p(&whole);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // Uses the painter's own crop, so the comparison is about how the bands are drawn and
            // not about which part of the picture is chosen.
            p.drawImage(frame, picture, ScreenshotThumbnailCellPainter::sourceRect(QSizeF(picture.size()), frame.size()));
        }
        // Clear of the border and the rounded corners.
        const QRect inside = frame.adjusted(3, ScreenshotThumbnailCellPainter::cornerRadius + 1, -3,
                                            -ScreenshotThumbnailCellPainter::cornerRadius - 1).toAlignedRect();
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            // Bands divide the rows, so each row is looked at; along a row each seventh column is
            // enough.
            for (int x = inside.left(); x <= inside.right(); x += 7) {
                // A fatal check, so one misplaced band ends the test at its first pixel instead of
                // reporting thousands.
                ASSERT_LE(cellPainterDistance(cell.pixelColor(x, y), whole.pixelColor(x, y)), 6) << x << "," << y;
            }
        }
    }
}

// A cell painted at `ratio` device pixels a point with `face`, from its copies when it has them.
QImage paintCopiedThumbnailCell(const Face& face, const QRectF& frame, double ratio, const QPalette& palette = cellPainterLightPalette()) {
    // One function makes both sides of the comparisons below. A face that carries pointers to
    // copies is painted through them, and one without is painted directly; the painter is new on
    // each call, so what is reused can only live in the copies.
    ScreenshotThumbnailCellPainter::Dependencies dependencies;
    dependencies.faceFor = [&](const GalleryGridCellPaint&) { return face; };
    // The canvas is sized in device pixels. For the first frame at a ratio of 2 that is 220.7 × 2
    // by 321.05 × 2, rounded to 441 × 642.
    QImage canvas((QSizeF(frame.right() + 10, frame.bottom() + 10) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set on the image, the painter keeps working in points and the frame is passed
    // unscaled. It must be set before the painter starts.
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(palette.color(QPalette::Window));
    QPainter p(&canvas);
    const GalleryGridRenderedItem item{QStringLiteral("photos://cell"), 0, {}};
    ScreenshotThumbnailCellPainter(dependencies).paintCell(p, GalleryGridCellPaint{item, frame, nullptr, palette, false});
    return canvas;
}

// The copy is the direct paint's pixels: at fractional places, at one and two device pixels a point,
// scaled up and down, and again after a scroll by whole points that reuses it.
TEST(ScreenshotThumbnailCellPainterTest, APictureCopiedFromItsDevicePixelsShowsWhatTheDirectPaintShows) {
    QImage picture(300, 450, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) picture.setPixelColor(x, y, QColor::fromHsv((x + 2 * y) % 360, 200, 60 + y % 190));
    }
    for (const double ratio : {1.0, 2.0}) {
        for (const QRectF& frame : {QRectF(10.4, 10.6, 200.3, 300.45), QRectF(7.7, 9.2, 410.5, 615.3)}) {
            // Lives through both scroll positions but is new for each frame and ratio, so the
            // first paint fills it and the second finds it filled.
            CellPictureCopy copy;
            // A whole number of points keeps the fraction of the position: 10.6 becomes 47.6. The
            // cell then falls on the device pixels in the same way at either ratio, which is what
            // lets the copy be used again.
            for (const double scrolled : {0.0, 37.0}) {
                const QRectF at = frame.translated(0, scrolled);
                const QImage copied = paintCopiedThumbnailCell(Face{BrowseImagePhase::loaded(picture), 0, &copy}, at, ratio);
                const QImage direct = paintCopiedThumbnailCell(Face{BrowseImagePhase::loaded(picture), 0}, at, ratio);
                // Makes sure the copy was really filled. Without this, two direct paints would
                // match and the comparison would prove nothing.
                ASSERT_TRUE(copy.holdsPicture());
                int differing = 0;
                for (int y = 0; y < direct.height(); ++y) {
                    for (int x = 0; x < direct.width(); ++x) {
                        // The copy's partly covered corner pixels, under the translucent border, are
                        // rounded once more, premultiplied.
                        const int distance = cellPainterDistance(copied.pixelColor(x, y), direct.pixelColor(x, y));
                        // Two bounds work together: no pixel may be off by more than 16, and only
                        // a few may be off by more than 3. A slight blur over the whole picture
                        // would stay under the first and fail the second.
                        ASSERT_LE(distance, 16) << "ratio " << ratio << ", moved " << scrolled << ", at " << x << "," << y;
                        differing += distance > 3 ? 1 : 0;
                    }
                }
                // For the first frame at a ratio of 1, that is fewer than 40 pixels out of 221 ×
                // 321 = 70941.
                EXPECT_LT(differing, 40) << "ratio " << ratio << ", moved " << scrolled;
            }
        }
    }
}

// A loading cell shows its placeholder at rest with the peak over it at the pulse's opacity, both from
// copies: inside the card what the placeholder drawn at that pulse shows, within a few steps a channel
// (the translucent card is rounded once more in its copy, and the bars' partly covered edges blend two
// coverages), in light and dark, at one and two device pixels a point, and after a scroll by whole
// points that reuses the copies. On the card's partly covered outline pixels the blend is off by more.
TEST(ScreenshotThumbnailCellPainterTest, APulsingPlaceholderFromItsTwoCopiesShowsWhatTheDirectPaintShows) {
    for (const bool dark : {false, true}) {
        const QPalette palette = dark ? cellPainterDarkPalette() : cellPainterLightPalette();
        for (const double ratio : {1.0, 2.0}) {
            const QRectF frame(10.4, 10.6, 200.3, 300.45);
            // Both copies are kept through the four pulses and two positions of one palette and
            // ratio. A new pulse must therefore come out right from copies filled at an earlier
            // one.
            CellPictureCopy rest;
            CellPictureCopy peak;
            // Includes both ends: at 0 the result is the resting placeholder alone, and at 1 the
            // peak is at full opacity.
            for (const double pulse : {0.0, 0.3, 0.75, 1.0}) {
                for (const double scrolled : {0.0, 37.0}) {
                    const QRectF at = frame.translated(0, scrolled);
                    const QImage copied = paintCopiedThumbnailCell(Face{BrowseImagePhase::loading(), pulse, &rest, &peak}, at, ratio, palette);
                    const QImage direct = paintCopiedThumbnailCell(Face{BrowseImagePhase::loading(), pulse}, at, ratio, palette);
                    // The card less its outline pixels and its rounded corners, in device pixels.
                    const QRectF card(at.topLeft() * ratio, at.size() * ratio);
                    const QRectF inner = card.adjusted(2, 2, -2, -2);
                    const double corner = (ScreenshotThumbnailCellPainter::cornerRadius + 2) * ratio;
                    // True for points at least 2 device pixels inside the card and outside the
                    // four corner squares. A point is in a corner only when it is near a side and
                    // near the top or bottom, so the straight edges stay included.
                    const auto inside = [&](QPointF p) {
                        const bool inCorner = (p.x() < card.left() + corner || p.x() > card.right() - corner) &&
                                              (p.y() < card.top() + corner || p.y() > card.bottom() - corner);
                        return inner.contains(p) && !inCorner;
                    };
                    for (int y = 0; y < direct.height(); ++y) {
                        for (int x = 0; x < direct.width(); ++x) {
                            const int distance = cellPainterDistance(copied.pixelColor(x, y), direct.pixelColor(x, y));
                            // The pixel is tested by its centre, hence the 0.5. Inside the card a
                            // sum of 12 is allowed; on the outline, the corners and beyond it is
                            // 64.
                            ASSERT_LE(distance, inside(QPointF(x + 0.5, y + 0.5)) ? 12 : 64)
                                << "dark " << dark << ", ratio " << ratio << ", pulse " << pulse << ", moved " << scrolled
                                << ", at " << x << "," << y;
                        }
                    }
                    EXPECT_TRUE(rest.holdsPicture());
                }
            }
        }
    }
}

// Once a paint has spent its budget, a copy holding an earlier face shows that one in the cell's frame,
// scaled to a new size, and defers the cell; a copy with nothing to show, or an open budget, draws.
TEST(ScreenshotThumbnailCellPainterTest, ASpentBudgetShowsTheEarlierFaceAndDefersTheCell) {
    // This test drives `CellPictureCopy` directly, with plain fills for faces, so that it can
    // count how often the copy asks for a drawing.
    QImage canvas(QSize(400, 400), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    CellPictureCopy copy;
    int draws = 0;
    // Paints one face through the shared copy and returns the colour seen at the centre of `area`.
    // The key tells one face from another, and `draws` goes up only when the copy runs the drawing
    // callback.
    const auto paint = [&](const QRectF& area, qint64 key, QColor colour, CellDrawBudget& budget) {
        copy.paint(p, area, key, 0, [&](QPainter& into) {
            ++draws;
            into.fillRect(area, colour);
        }, &budget);
        // The painter is ended so that the pixel is read from a finished image, then started again
        // on the same canvas for the next call.
        p.end();
        const QColor shown = canvas.pixelColor(area.center().toPoint());
        p.begin(&canvas);
        return shown;
    };
    const QRectF area(20.5, 30.25, 100, 150);
    // A budget of no time at all is spent from the start, so nothing here depends on how fast the
    // machine is.
    CellDrawBudget spent(std::chrono::nanoseconds(0));
    // The copy is still empty, so it draws in spite of the spent budget and defers nothing; the
    // cell would be blank otherwise.
    EXPECT_EQ(paint(area, 1, Qt::red, spent), QColor(Qt::red));
    EXPECT_EQ(draws, 1);
    EXPECT_TRUE(spent.deferred().isEmpty());

    // A new key asks for blue, but the budget is spent and the copy still holds red. The red face
    // stays, the callback is not run, and the area is noted as one to paint again.
    EXPECT_EQ(paint(area, 2, Qt::blue, spent), QColor(Qt::red));
    EXPECT_EQ(draws, 1);
    EXPECT_TRUE(spent.deferred().contains(area.toAlignedRect()));

    // One and a half times the earlier size and in another place, so the held face has to be moved
    // and stretched, from 100 × 150 to 150 × 225.
    const QRectF larger(200.5, 100.5, 150, 225);
    // A new budget, so its deferred region can hold only what this paint adds.
    CellDrawBudget alsoSpent(std::chrono::nanoseconds(0));
    EXPECT_EQ(paint(larger, 2, Qt::blue, alsoSpent), QColor(Qt::red));
    p.end();
    // The pixel at (348, 323), near the far corner. Drawn at its old size the face would end at
    // about (300, 250), so red here shows that it was stretched over the whole frame.
    EXPECT_EQ(canvas.pixelColor(larger.bottomRight().toPoint() - QPoint(3, 3)), QColor(Qt::red));
    p.begin(&canvas);
    EXPECT_EQ(draws, 1);
    EXPECT_TRUE(alsoSpent.deferred().contains(larger.toAlignedRect()));

    // With time left the same key is drawn at last: the count rises to 2 and no area is deferred.
    CellDrawBudget open(std::chrono::seconds(10));
    EXPECT_EQ(paint(larger, 2, Qt::blue, open), QColor(Qt::blue));
    EXPECT_EQ(draws, 2);
    EXPECT_TRUE(open.deferred().isEmpty());
}

TEST(ScreenshotThumbnailCellPainterTest, APictureFillsTheFrameKeepingItsTopEdgeAndCuttingWideOnesEvenly) {
    // Tall: the top quarter red, the rest blue; in a square frame only the top shows.
    QImage tall(100, 400, QImage::Format_RGB32);
    tall.fill(Qt::blue);
    // The unnamed painter is gone at the end of the statement, so the image is finished before it
    // is used.
    QPainter(&tall).fillRect(0, 0, 100, 100, Qt::red);
    // Wide: green sides and a red middle as wide as the image is tall.
    QImage wide(400, 100, QImage::Format_RGB32);
    wide.fill(Qt::green);
    QPainter(&wide).fillRect(150, 0, 100, 100, Qt::red);
    const QRectF square(10, 10, 200, 200);
    for (const QImage& image : {tall, wide}) {
        ScreenshotThumbnailCellPainter::Dependencies dependencies;
        dependencies.faceFor = [&](const GalleryGridCellPaint&) { return Face{BrowseImagePhase::loaded(image), 0}; };
        const QImage cell = paintThumbnailCell(ScreenshotThumbnailCellPainter(dependencies), cellPainterLightPalette(), false, square);
        // One point close to each side of the frame. If the crop took in any more than the red
        // part, blue or green would show at one of them.
        for (const QPoint at : {QPoint(110, 20), QPoint(110, 195), QPoint(20, 110), QPoint(200, 110)}) {
            EXPECT_LT(cellPainterDistance(cell.pixelColor(at), Qt::red), 8) << at.x() << "," << at.y();
        }
    }
    // The scale is the larger of the two ratios, so the frame is filled. For 100 × 400 it is 2,
    // and a 200-point square needs 100 × 100 of the image, taken from the top. For 400 × 100 it is
    // also 2, and the spare 300 is split into 150 on each side. With equal proportions nothing is
    // cut.
    EXPECT_EQ(ScreenshotThumbnailCellPainter::sourceRect(QSizeF(100, 400), QSizeF(200, 200)), QRectF(0, 0, 100, 100));
    EXPECT_EQ(ScreenshotThumbnailCellPainter::sourceRect(QSizeF(400, 100), QSizeF(200, 200)), QRectF(150, 0, 100, 100));
    EXPECT_EQ(ScreenshotThumbnailCellPainter::sourceRect(QSizeF(300, 200), QSizeF(150, 100)), QRectF(0, 0, 300, 200));
}

TEST(ScreenshotThumbnailCellPainterTest, TheMenuButtonIsHitInItsOwnSquareOnly) {
    // No callbacks are given: where the button lies depends on the frame alone.
    const ScreenshotThumbnailCellPainter painter({});
    // The trailing edge is at 300, so the button covers 268 to 292 across and 58 to 82 down. The
    // points below sit half a point to either side of those edges: 268.5 hits and 267.5 misses.
    const QRectF frame(100, 50, 200, 300);
    // The button: 24 × 24, 8 in from the top and the trailing edge.
    const struct {
        QPointF point;
        bool onButton;
    } cases[] = {
        {{300 - 8 - 12, 50 + 8 + 12}, true},  {{300 - 8 - 23.5, 58.5}, true}, {{300 - 8.5, 50 + 8 + 23.5}, true},
        {{300 - 8 - 24.5, 70}, false},        {{300 - 7.5, 70}, false},       {{290, 57.5}, false},
        {{290, 50 + 8 + 24.5}, false},        {{200, 200}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(painter.hitRegion(frame, c.point) == GalleryGridCellRegion::menuButton, c.onButton)
            << c.point.x() << "," << c.point.y();
    }
    EXPECT_EQ(painter.regionToolTip(GalleryGridCellRegion::menuButton), QStringLiteral("More Actions"));
}

TEST(ScreenshotThumbnailCellPainterTest, NamesTheCellAndItsButtonAfterTheScreenshotAndSaysWhetherItIsHidden) {
    // In the system's time zone, because the painter is given no locale or zone here. Its names
    // are therefore checked only by their beginning and end, and the date's wording is left to the
    // fixed-locale check.
    const QDateTime captured(QDate(2024, 1, 5), QTime(15, 4, 5), QTimeZone::systemTimeZone());
    library::PhotosAsset photo;
    photo.localIdentifier = QStringLiteral("P1");
    photo.creationDate = captured;
    photo.pixelWidth = 1170;
    photo.pixelHeight = 2532;
    library::PhotosAsset unsized = photo;
    unsized.localIdentifier = QStringLiteral("P2");
    // The height stays at 2532, so a single missing side must be enough to leave the size out of
    // the description.
    unsized.pixelWidth = 0;
    const library::CustomAsset file(QStringLiteral("/shots/a.png"), QUrl::fromLocalFile(QStringLiteral("/shots/a.png")),
                                    std::nullopt, std::nullopt, std::nullopt);
    // Keyed by each screenshot's own id, the same string the rendered cells carry, since
    // `screenshotFor` finds a screenshot by nothing else.
    QHash<QString, library::ScreenshotSource> library{{photo.id(), photo}, {unsized.id(), unsized}, {file.id, file}};

    ScreenshotThumbnailCellPainter::Dependencies dependencies;
    dependencies.screenshotFor = [&](const QString& id) -> std::optional<library::ScreenshotSource> {
        const auto found = library.constFind(id);
        return found == library.cend() ? std::nullopt : std::optional(*found);
    };
    // The total spoken in "item 3 of 40". It is a callback and need not agree with the three
    // screenshots in the table.
    dependencies.itemCount = [] { return 40; };
    dependencies.isHidden = [](const QString& id) { return id == QStringLiteral("/shots/a.png"); };
    dependencies.photosLibraryName = QStringLiteral("Captures");
    const ScreenshotThumbnailCellPainter painter(dependencies);

    // In a fixed locale and zone the date reads as the abbreviated date with the time to the second.
    const platform::CalendarLocale usUTC{QStringLiteral("en_US"), QStringLiteral("UTC")};
    // The same photo with its time given in UTC, to go with the UTC zone of the locale; a time in
    // the system's zone would read differently from one machine to the next.
    library::PhotosAsset utcPhoto = photo;
    utcPhoto.creationDate = QDateTime(QDate(2024, 1, 5), QTime(15, 4, 5), QTimeZone::utc());
    const QString described = screenshotAccessibilityDescription(3, 40, utcPhoto, QStringLiteral("Captures"), usUTC);
    EXPECT_TRUE(described.startsWith(QStringLiteral("Screenshot from Captures, item 3 of 40, captured Jan 5, 2024"))) << described.toStdString();
    // The time and the "PM" are checked apart, because locale data differ in which kind of space
    // they put between them.
    EXPECT_TRUE(described.contains(QStringLiteral("3:04:05"))) << described.toStdString();
    EXPECT_TRUE(described.endsWith(QStringLiteral("PM, 1170 by 2532 pixels"))) << described.toStdString();

    // The index in a cell counts from zero and the spoken position from one, so 2 is read as item
    // 3, and 39 further down as item 40.
    const GalleryGridRenderedItem photoCell{photo.id(), 2, {}};
    const QString name = painter.accessibleName(photoCell);
    EXPECT_TRUE(name.startsWith(QStringLiteral("Open Screenshot from Captures, item 3 of 40, captured "))) << name.toStdString();
    EXPECT_TRUE(name.endsWith(QStringLiteral(", 1170 by 2532 pixels"))) << name.toStdString();
    // Cuts the five characters of "Open " from the name, so both names must describe the
    // screenshot in the same words.
    EXPECT_EQ(painter.menuButtonAccessibleName(photoCell), QStringLiteral("Actions for ") + name.mid(5));
    EXPECT_EQ(painter.accessibleValue(photoCell), QStringLiteral("Visible"));

    const QString noSize = painter.accessibleName(GalleryGridRenderedItem{unsized.id(), 0, {}});
    EXPECT_FALSE(noSize.contains(QStringLiteral("pixels"))) << noSize.toStdString();
    EXPECT_TRUE(noSize.startsWith(QStringLiteral("Open Screenshot from Captures, item 1 of 40, captured "))) << noSize.toStdString();

    const GalleryGridRenderedItem fileCell{file.id, 39, {}};
    // The imported file was built with no optional details, so its description ends after the
    // position, with neither a date nor a size.
    EXPECT_EQ(painter.accessibleName(fileCell), QStringLiteral("Open Imported screenshot, item 40 of 40"));
    EXPECT_EQ(painter.accessibleValue(fileCell), QStringLiteral("Hidden"));
}

// The grid over real files with a thumbnail controller per cell and no face of the test's own: each
// picture comes from its cell's loader, and a file that never decodes shows the loading placeholder
// through its quick retries on the clock, then the plain surface.
class ScreenshotThumbnailCellControllerFaceTest : public glimmerdeck::test::TempRootTest {};

// Runs the whole path: the grid makes a controller for each cell, the controller's loader reads
// the file, and the painter shows what the loader holds. The test only watches pixels and moves
// the clock.
TEST_F(ScreenshotThumbnailCellControllerFaceTest, CellsShowWhatTheirLoadersHold) {
    QDir().mkpath(path(QStringLiteral("shots")));
    const QColor colours[] = {QColor(200, 40, 40), QColor(40, 160, 60), QColor(40, 80, 200)};
    QHash<QString, library::ScreenshotSource> screenshots;
    QHash<QString, QColor> expected;
    QStringList ids;
    // The first three files are solid pictures with an expected colour. The fourth has a picture's
    // name but plain text inside, so it exists and can be read and yet never decodes.
    for (int i = 0; i < 4; ++i) {
        const QString file = path(QStringLiteral("shots/shot-%1.png").arg(i));
        if (i < 3) {
            ASSERT_TRUE(cellPainterSolidImage({300, 450}, colours[i]).save(file));
        } else {
            QFile broken(file);
            ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
            broken.write("not a picture");
        }
        const library::ScreenshotSource screenshot{library::CustomAsset(QUrl::fromLocalFile(file))};
        screenshots.insert(screenshot.id(), screenshot);
        if (i < 3) expected.insert(screenshot.id(), colours[i]);
        ids << screenshot.id();
    }
    const QString broken = ids.back();

    // The retries wait on this clock, so they happen only when the test advances it, and the
    // placeholder cannot vanish before it is checked.
    const auto clock = std::make_shared<VirtualClock>();
    const auto pictures = std::make_shared<OnePictureCache>();
    // Holds `screenshots` by reference and is handed to the painter and to each controller, so the
    // table must outlive the grid.
    const ScreenshotLookup lookup = [&](const QString& id) -> std::optional<library::ScreenshotSource> {
        const auto found = screenshots.constFind(id);
        return found == screenshots.cend() ? std::nullopt : std::optional(*found);
    };
    std::vector<const ScreenshotThumbnailCellController*> controllers;
    GalleryGridScrollView::Dependencies dependencies;
    ScreenshotThumbnailCellPainter::Dependencies painting;
    painting.screenshotFor = lookup;
    dependencies.painter = std::make_shared<ScreenshotThumbnailCellPainter>(painting);
    // The cache is captured by value in the two callbacks, so the shared pointer keeps it alive
    // for as long as a loader holds them.
    dependencies.makeController = [&] {
        ScreenshotThumbnailLoader::Dependencies loading;
        loading.thumbnails.cachedImage = [pictures](const library::ScreenshotSource& asset, std::optional<QSizeF> size) {
            return pictures->cachedImage(asset, size);
        };
        loading.thumbnails.storeImage = [pictures](const QImage& image, const library::ScreenshotSource& asset) {
            pictures->storeImage(image, asset);
        };
        loading.clock = clock;
        auto made = std::make_unique<ScreenshotThumbnailCellController>(loading, lookup);
        controllers.push_back(made.get());
        return made;
    };
    auto grid = std::make_unique<GalleryGridScrollView>(std::move(dependencies));
    // The proportions of 2 to 3 match the 300 × 450 files, so the pictures fill their cells with
    // nothing cut off.
    grid->setItems(ids, std::vector<double>(4, 2.0 / 3.0), 1);
    grid->resize(1000, 700);
    grid->show();
    // The frames used below are known only once the layout is in and the four cells are rendered,
    // so nothing is sampled before that.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return grid->storedSnapshot() != nullptr && grid->renderedItems().size() == 4; }));

    // Looks the cell up again on each call and gives an empty rectangle when the id is not
    // rendered, so no frame from an earlier layout is kept.
    const auto frameOf = [&](const QString& id) {
        for (const auto& item : grid->renderedItems()) {
            if (item.id == id) return grid->cellFrame(item);
        }
        return QRectF();
    };
    // Each call renders the viewport afresh, so it sees the present state without waiting for a
    // repaint on the screen.
    const auto pixelAt = [&](QPointF at) { return grid->viewport()->grab().toImage().pixelColor(at.toPoint()); };
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] {
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            if (cellPainterDistance(pixelAt(frameOf(it.key()).center()), it.value()) > 8) return false;
        }
        return true;
    }));

    // The broken file loads, fails, and waits for its next quick try with the placeholder up.
    const QPalette palette = grid->palette();
    // The centre of the placeholder's heading bar. The plain surface has no such bar, so this one
    // point tells the two apart.
    const QPointF heading =
        ScreenshotPlaceholderSurface::skeleton(frameOf(broken), ScreenshotPlaceholderSurface::Style::thumbnail).heading.center();
    const auto showsPlainSurface = [&] { return cellPainterDistance(pixelAt(heading), palette.color(QPalette::Base)) <= 2; };
    // A sleeper on the clock means that a loader has failed a try and waits for the next one. Only
    // then is it certain that the placeholder belongs to the wait between tries.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return clock->sleeperCount() > 0; }));
    EXPECT_FALSE(showsPlainSurface());
    // Each round moves the clock exactly to the next wake time, then waits for either another
    // sleep or the plain surface. The limit of eight rounds makes a loader that never gives up
    // fail the test instead of hanging it.
    for (int retry = 0; retry < 8 && clock->sleeperCount() > 0; ++retry) {
        clock->advance(*clock->nextWakeTime() - clock->continuousNow());
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return clock->sleeperCount() > 0 || showsPlainSurface(); }));
    }
    EXPECT_TRUE(showsPlainSurface());
    EXPECT_LT(cellPainterDistance(pixelAt(frameOf(broken).center()), palette.color(QPalette::Base)), 3);
    // The grid goes first, while the table, the clock and the cache its loaders use are still
    // there; draining then lets work already under way finish before those locals go.
    grid.reset();
    glimmerdeck::test::drainBackgroundWork();
}

// The real painter, noting which cells it paints.
class CellPainterRecorder final : public GalleryGridCellPainter {
public:
    explicit CellPainterRecorder(ScreenshotThumbnailCellPainter::Dependencies dependencies) : m_painter(std::move(dependencies)) {}

    // Notes the id and then hands over to the real painter, so the pixels are the same as without
    // the recorder.
    void paintCell(QPainter& painter, const GalleryGridCellPaint& cell) const override {
        painted.insert(cell.item.id);
        if (cell.hovered) hoveredPaints.insert(cell.item.id);
        m_painter.paintCell(painter, cell);
    }
    QString accessibleName(const GalleryGridRenderedItem& item) const override { return m_painter.accessibleName(item); }
    QString accessibleValue(const GalleryGridRenderedItem& item) const override { return m_painter.accessibleValue(item); }
    bool accessibleSelected(const GalleryGridRenderedItem& item) const override { return m_painter.accessibleSelected(item); }
    // Passed on to the real painter, so that the pointer tests hit the button where it is drawn.
    std::optional<GalleryGridCellRegion> hitRegion(const QRectF& frame, const QPointF& point) const override {
        return m_painter.hitRegion(frame, point);
    }
    QString regionToolTip(GalleryGridCellRegion region) const override { return m_painter.regionToolTip(region); }

    // Mutable because painting is a const call in the painter's interface and still has to leave a
    // record.
    mutable std::set<QString> painted;
    mutable std::set<QString> hoveredPaints;

private:
    ScreenshotThumbnailCellPainter m_painter;
};

// A grid of 40 cells that all show the same ready picture. The only things that change a cell here
// are the pointer, the fade of the menu button and the `selected` set.
class ScreenshotThumbnailCellPointerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScreenshotThumbnailCellPainter::Dependencies dependencies;
        dependencies.faceFor = [](const GalleryGridCellPaint&) {
            return Face{BrowseImagePhase::loaded(cellPainterSolidImage({200, 300}, kCellPainterPicture)), 0};
        };
        // The button's opacity comes from the fade by cell id, so it can stay between 0 and 1
        // while the hover itself has already changed.
        dependencies.menuButtonOpacity = [this](const QString& id) { return fade.opacity(id); };
        dependencies.isSelected = [this](const QString& id) { return selected.contains(id); };
        painter = std::make_shared<CellPainterRecorder>(dependencies);
        GalleryGridScrollView::Dependencies grid;
        grid.painter = painter;
        view = std::make_unique<GalleryGridScrollView>(grid);
        QStringList ids;
        for (int i = 0; i < 40; ++i) ids << QStringLiteral("cell-%1").arg(i);
        view->setItems(ids, std::vector<double>(40, 2.0 / 3.0), 1);
        view->resize(1000, 700);
        view->show();
        // Connects the fade to the grid's hover before any test moves the pointer; a hover made
        // earlier would not start a fade.
        fade.follow(*view);
        // Waits for the layout and then for a first paint. The tests index into the rendered items
        // at once, and the paint counts need the initial painting to be behind them.
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return view->storedSnapshot() != nullptr; }));
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return !painter->painted.empty(); }));
    }

    void TearDown() override {
        // The view is destroyed while the fade, the clock and the painter it works with still
        // exist, and background work is drained after it.
        view.reset();
        glimmerdeck::test::drainBackgroundWork();
    }

    // The index counts the rendered cells, not the grid's items, so after a scroll the same number
    // can mean another cell. The point is in the viewport's coordinates, as the mouse events need
    // it.
    QPointF centreOf(int index) const { return view->cellFrame(view->renderedItems().at(index)).center(); }
    QPointF buttonOf(int index) const {
        return ScreenshotThumbnailCellPainter::menuButtonRect(view->cellFrame(view->renderedItems().at(index))).center();
    }

    // The event is delivered before the call returns, so the hover can be checked on the next
    // line. `buttons` are those held during the move, which is what makes it part of a drag.
    void move(QPointF at, Qt::MouseButtons buttons = Qt::NoButton) {
        QMouseEvent event(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }

    // The cells painted by the repaints that follow `change`.
    std::set<QString> paintedAfter(const std::function<void()>& change) {
        // Repaints still pending from earlier are run first and then forgotten, so they are not
        // counted as caused by `change`.
        QCoreApplication::processEvents();
        painter->painted.clear();
        change();
        EXPECT_TRUE(glimmerdeck::test::waitUntil([&] { return !painter->painted.empty(); }));
        // Runs the events once more after the first paint is seen, so that a second cell repainted
        // separately is included. If nothing repaints at all, the wait above fails the test.
        QCoreApplication::processEvents();
        return painter->painted;
    }

    // The order of the members matters: the fade is built from the clock and reads `reduceMotion`,
    // so both stand before it, and the view comes last so that it is destroyed first.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::set<QString> selected;
    bool reduceMotion = false;
    ScreenshotThumbnailMenuButtonFade fade{clock, [this] { return reduceMotion; }};
    std::shared_ptr<CellPainterRecorder> painter;
    std::unique_ptr<GalleryGridScrollView> view;
};

TEST_F(ScreenshotThumbnailCellPointerTest, HoverFollowsThePointerAndRepaintsOnlyTheCellsItLeavesAndEnters) {
    QSignalSpy hovered(view.get(), &GalleryGridScrollView::hoveredItemChanged);
    const QString first = view->renderedItems().at(0).id;
    const QString second = view->renderedItems().at(1).id;

    // Coming from outside, the pointer leaves no cell, so only the one it enters is painted.
    EXPECT_EQ(paintedAfter([&] { move(centreOf(0)); }), std::set<QString>{first});
    ASSERT_TRUE(view->hover().has_value());
    EXPECT_EQ(*view->hover(), (GalleryGridScrollView::Hover{first, std::nullopt}));
    ASSERT_EQ(hovered.count(), 1);
    EXPECT_EQ(hovered.at(0).at(0).toString(), first);

    // Onto the same cell's button: the region changes, the hovered cell does not.
    move(buttonOf(0));
    EXPECT_EQ(*view->hover(), (GalleryGridScrollView::Hover{first, GalleryGridCellRegion::menuButton}));
    EXPECT_EQ(hovered.count(), 1);

    // Here both are painted: the cell that loses its hover look and the one that gains it. None of
    // the other cells may appear in the set.
    EXPECT_EQ(paintedAfter([&] { move(centreOf(1)); }), (std::set<QString>{first, second}));
    EXPECT_EQ(hovered.count(), 2);

    // Into the gap between cells, then off the viewport: the pointer is over no cell.
    const QRectF frame = view->cellFrame(view->renderedItems().at(1));
    // Six points past the frame's trailing edge. Being over no cell is announced like any other
    // change, with an empty id.
    move(QPointF(frame.right() + 6, frame.center().y()));
    EXPECT_FALSE(view->hover().has_value());
    ASSERT_EQ(hovered.count(), 3);
    EXPECT_EQ(hovered.at(2).at(0).toString(), QString());
    move(centreOf(2));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->viewport(), &leave);
    EXPECT_FALSE(view->hover().has_value());
    // Three so far, one for entering the third cell and one for leaving the viewport.
    EXPECT_EQ(hovered.count(), 5);
}

TEST_F(ScreenshotThumbnailCellPointerTest, CellsThatScrollUnderAStillPointerBecomeTheHoveredOnes) {
    QSignalSpy hovered(view.get(), &GalleryGridScrollView::hoveredItemChanged);
    // Kept as a fixed point. No mouse event follows the scroll, so the hover can change only
    // because the grid looks again at what lies under it.
    const QPointF pointer = centreOf(0);
    move(pointer);
    ASSERT_EQ(hovered.count(), 1);
    // Nothing is waited for after this, so the hover has to be up to date by the time the scroll
    // bar's call returns.
    view->verticalScrollBar()->setValue(500);
    const auto under = view->renderedItemAt(pointer);
    ASSERT_TRUE(under.has_value());
    // Guards the test itself: if the scroll left the same cell under the pointer, the checks below
    // would say nothing.
    ASSERT_NE(under->id, hovered.at(0).at(0).toString());
    ASSERT_TRUE(view->hover().has_value());
    EXPECT_EQ(view->hover()->id, under->id);
    ASSERT_EQ(hovered.count(), 2);
    EXPECT_EQ(hovered.at(1).at(0).toString(), under->id);
}

TEST_F(ScreenshotThumbnailCellPointerTest, TheButtonFadesInOnTheClockAndShowsAtOnceUnderReducedMotion) {
    const QString first = view->renderedItems().at(0).id;
    // Below the dots, inside the button's round face.
    const auto buttonPixel = [&] { return view->viewport()->grab().toImage().pixelColor((buttonOf(0) + QPointF(0, 6)).toPoint()); };
    const QColor window = view->palette().color(QPalette::Window);
    EXPECT_LT(cellPainterDistance(buttonPixel(), kCellPainterPicture), 8);

    move(centreOf(0));
    // The fade has begun but the clock has not moved, so the button is still fully transparent.
    EXPECT_EQ(fade.opacity(first), 0);
    clock->advance(std::chrono::milliseconds(100));
    const double midway = fade.opacity(first);
    EXPECT_GT(midway, 0.5); // eased out: more than half-way at half the time
    EXPECT_LT(midway, 1);
    const QColor halfShown = buttonPixel();
    // Different from the picture and from the window colour alike, so the pixel is a true mixture
    // of both and the opacity really reaches the painting.
    EXPECT_GT(cellPainterDistance(halfShown, kCellPainterPicture), 40);
    EXPECT_GT(cellPainterDistance(halfShown, window), 20);
    // Brings the total to 220 ms, past the end of a fade that is half over in time at 100 ms. The
    // opacity must stop at exactly 1 and the fade must report that it has ended.
    clock->advance(std::chrono::milliseconds(120));
    EXPECT_EQ(fade.opacity(first), 1);
    EXPECT_FALSE(fade.isFading());
    EXPECT_LT(cellPainterDistance(buttonPixel(), cellPainterButtonFace(view->palette(), kCellPainterPicture)), 10);

    // The fade asks through its callback, so the switch takes effect on the next hover without
    // building anything anew.
    reduceMotion = true;
    move(centreOf(1));
    // Under reduced motion the cell that was left loses its button at once too, not only the new
    // one gains it; the clock is not advanced here.
    EXPECT_EQ(fade.opacity(first), 0);
    EXPECT_EQ(fade.opacity(view->renderedItems().at(1).id), 1);
    EXPECT_FALSE(fade.isFading());
    EXPECT_LT(cellPainterDistance(buttonPixel(), kCellPainterPicture), 8);
}

TEST_F(ScreenshotThumbnailCellPointerTest, TheMenuButtonAndARightClickAskForTheMenuAndNeverClick) {
    QSignalSpy clicked(view.get(), &GalleryGridScrollView::itemClicked);
    QSignalSpy menu(view.get(), &GalleryGridScrollView::itemMenuRequested);
    const GalleryGridRenderedItem third = view->renderedItems().at(2);

    // Sends a press and a release at one place. The signal carries the cell's id, its index and
    // the global position of the click, which are checked in that order.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, buttonOf(2).toPoint());
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.at(0).at(0).toString(), third.id);
    EXPECT_EQ(menu.at(0).at(1).toInt(), third.currentIndex);
    EXPECT_EQ(menu.at(0).at(2).toPoint(), view->viewport()->mapToGlobal(buttonOf(2).toPoint()));
    EXPECT_EQ(clicked.count(), 0);

    // Pressed on the button and released on the thumbnail: neither a click nor a menu.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, buttonOf(2).toPoint());
    // The release is on another part of the same cell, so the press on the button must not turn
    // into a click that opens the screenshot.
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, centreOf(2).toPoint());
    EXPECT_EQ(menu.count(), 1);
    EXPECT_EQ(clicked.count(), 0);

    // A click beside the button opens the screenshot.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(2).toPoint());
    EXPECT_EQ(clicked.count(), 1);

    const QPoint inside = centreOf(3).toPoint();
    // A right click asks for the menu at the pointer, anywhere on the cell and without the button.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, inside, view->viewport()->mapToGlobal(inside));
    QApplication::sendEvent(view->viewport(), &rightClick);
    ASSERT_EQ(menu.count(), 2);
    EXPECT_EQ(menu.at(1).at(0).toString(), view->renderedItems().at(3).id);
    EXPECT_EQ(menu.at(1).at(2).toPoint(), view->viewport()->mapToGlobal(inside));

    // The menu key opens the selected cell's menu over it; with nothing selected it opens none.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(1, 1), view->viewport()->mapToGlobal(QPoint(1, 1)));
    // The position in a keyboard event says nothing about the cell meant, so without a selection
    // there is no cell to open a menu for.
    QApplication::sendEvent(view->viewport(), &key);
    EXPECT_EQ(menu.count(), 2);
    // This is the grid's own selection, which the menu key follows; the fixture's `selected` set
    // feeds only the painter.
    view->setSelectedItemID(third.id);
    QApplication::sendEvent(view->viewport(), &key);
    ASSERT_EQ(menu.count(), 3);
    EXPECT_EQ(menu.at(2).at(0).toString(), third.id);
    // The centre of the selected cell, and not the (1, 1) that the event carried.
    EXPECT_EQ(menu.at(2).at(2).toPoint(), view->viewport()->mapToGlobal(view->cellFrame(third).center().toPoint()));
    // Still the single click made beside the button: none of the ways to open a menu has added
    // one.
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(ScreenshotThumbnailCellPointerTest, APressThatMovesPastTheDragDistanceStartsADragInsteadOfAClick) {
    QSignalSpy clicked(view.get(), &GalleryGridScrollView::itemClicked);
    QSignalSpy dragged(view.get(), &GalleryGridScrollView::itemDragStarted);
    // Taken from the application, since the distance is a setting. With a value of 10, a move of 9
    // remains a click and a move of 10 is a drag.
    const int distance = QApplication::startDragDistance();
    const GalleryGridRenderedItem first = view->renderedItems().at(0);
    const QPointF start = centreOf(0);

    // Short of the distance: still a click.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, start.toPoint());
    move(start + QPointF(distance - 1, 0), Qt::LeftButton);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, (start + QPointF(distance - 1, 0)).toPoint());
    EXPECT_EQ(dragged.count(), 0);
    EXPECT_EQ(clicked.count(), 1);

    // At the distance: one drag, then nothing more, and no click on release.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, start.toPoint());
    move(start + QPointF(distance, 0), Qt::LeftButton);
    // A further move of the same press, which must not start a second drag.
    move(start + QPointF(distance + 10, 5), Qt::LeftButton);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, (start + QPointF(distance + 10, 5)).toPoint());
    ASSERT_EQ(dragged.count(), 1);
    EXPECT_EQ(dragged.at(0).at(0).toString(), first.id);
    EXPECT_EQ(dragged.at(0).at(1).toInt(), first.currentIndex);
    EXPECT_EQ(clicked.count(), 1);

    // A press on the menu button never drags.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, buttonOf(0).toPoint());
    // Moves 20 points more than the drag distance, far enough to leave the button as well, so that
    // neither the distance nor the new place makes it a drag.
    move(buttonOf(0) + QPointF(0, distance + 20), Qt::LeftButton);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, (buttonOf(0) + QPointF(0, distance + 20)).toPoint());
    EXPECT_EQ(dragged.count(), 1);
}

TEST_F(ScreenshotThumbnailCellPointerTest, TheButtonHasItsTooltipAndTheCellItsAccessibleValue) {
    const QPoint button = buttonOf(0).toPoint();
    QHelpEvent onButton(QEvent::ToolTip, button, view->viewport()->mapToGlobal(button));
    QApplication::sendEvent(view->viewport(), &onButton);
    // Compared after a wait, because showing and hiding a tooltip need not be done when the event
    // returns. The same goes for the empty text over the thumbnail.
    EXPECT_TRUE(glimmerdeck::test::waitUntil([] { return QToolTip::text() == QStringLiteral("More Actions"); }));
    const QPoint thumbnail = centreOf(0).toPoint();
    QHelpEvent onThumbnail(QEvent::ToolTip, thumbnail, view->viewport()->mapToGlobal(thumbnail));
    QApplication::sendEvent(view->viewport(), &onThumbnail);
    EXPECT_TRUE(glimmerdeck::test::waitUntil([] { return QToolTip::text().isEmpty(); }));

    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_NE(grid, nullptr);
    QAccessibleInterface* cell = nullptr;
    // Takes the first child that is a list item, because the grid may have children of other
    // kinds.
    for (int i = 0; i < grid->childCount() && !cell; ++i) {
        if (grid->child(i)->role() == QAccessible::ListItem) cell = grid->child(i);
    }
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Value), QStringLiteral("Visible"));
    EXPECT_FALSE(cell->state().selected);
    // Changes only the set that the painter reads and tells the grid nothing. The next query must
    // see it, so the accessible state is asked for each time and not kept.
    selected.insert(view->renderedItems().at(0).id);
    EXPECT_TRUE(cell->state().selected);

    // Pressing the cell opens it; showing its menu asks for the menu over it.
    QAccessibleActionInterface* actions = cell->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(), (QStringList{QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::showMenuAction()}));
    QSignalSpy clicked(view.get(), &GalleryGridScrollView::itemClicked);
    QSignalSpy menu(view.get(), &GalleryGridScrollView::itemMenuRequested);
    actions->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toString(), view->renderedItems().at(0).id);
    // A press through accessibility has no keys held with it, so it must arrive as a plain click.
    EXPECT_EQ(clicked.at(0).at(2).value<Qt::KeyboardModifiers>(), Qt::NoModifier);
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.at(0).at(0).toString(), view->renderedItems().at(0).id);
    // There is no pointer position to go by, so the menu opens over the centre of the cell, as it
    // does for the menu key.
    EXPECT_EQ(menu.at(0).at(2).toPoint(), view->viewport()->mapToGlobal(centreOf(0).toPoint()));
}

} // namespace
} // namespace glimmerdeck::ui::test
