// A related screenshot's tile over the shared thumbnail loader with scripted loads and a recording
// cache: the pixel size it asks for, what it shows through loading, failures and leaving the screen,
// the click's log line, the drag out of a real file, hover on the virtual clock, what assistive
// technology reads, and grabs of every state in a light and a dark palette (also into
// $GLIMMERDECK_GRAB_DIR when set).
#include "ui/detail/RelatedThumbnailView.h"

#include "core/SharedResult.h"
#include "core/VirtualClock.h"
#include "logging/LogPrivacyRedactor.h"
#include "support/EventLoopWait.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "support/ui/DetailGrabPalettes.h"
#include "support/ui/ScriptedThumbnailLoads.h"
#include "ui/actions/ScreenshotDragProvider.h"
#include "ui/images/ScreenshotAccessibilityDescription.h"
#include "ui/images/ScreenshotPlaceholderSurface.h"

#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QMouseEvent>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace glimmerdeck::ui {
namespace {

using namespace std::chrono_literals;
using glimmerdeck::test::waitUntil;
using library::ImageLoadFailureReason;
using library::ImageLoadResult;
using library::ScreenshotSource;
using Case = BrowseImagePhase::Case;

// The size given to each tile the fixture makes, so the expected pixels below follow from it: 146
// × 180 at scale 1 and 292 × 360 at scale 2.
const QSize relatedTileSize(146, 180);

using test::ScriptedThumbnailLoads;

// The fixture stands in for everything a tile reaches outside itself. The tiles of one test share
// one cache, one list of recorded loads, one clock and one pulse, so an image stored or a load
// recorded for an earlier tile is still there for a later one, and time passes only when a test
// advances the clock.
class RelatedThumbnailViewTest : public glimmerdeck::test::TempRootTest {
protected:
    // The base set-up comes first because the logger harness is built on paths().
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<glimmerdeck::test::LoggerHarness>(
            paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    }
    // The order matters: tiles go first, then their loaders and any background work finish, and
    // only then do the logger and the temporary root go, so nothing still running logs or touches
    // files after those are gone.
    void TearDown() override {
        tiles.clear();
        // A tile lets a busy loader go on a later turn.
        EXPECT_TRUE(glimmerdeck::test::waitUntil([] { return ScreenshotThumbnailLoaderRelease::releasingCount() == 0; }));
        glimmerdeck::test::drainBackgroundWork();
        logs.reset();
        TempRootTest::TearDown();
    }

    // Builds what one tile needs out of the fixture's members. The cache and the scripted loads
    // are reached live, so changes made after the tile exists still count, while `drags` is copied
    // here and must be set before the tile is made.
    RelatedThumbnailView::Dependencies dependencies(double backingScale = 1) {
        ScreenshotThumbnailDependencies thumbnails{
            .cachedImage = [this](const ScreenshotSource& asset, std::optional<QSizeF> size) -> std::optional<QImage> {
                const auto it = cache.constFind(asset.id());
                if (it == cache.cend()) return std::nullopt;
                // A cached image counts as too small only when both sides fall short of the asked
                // size rounded up. For 146 × 180, a 60 × 90 image is a miss, but 120 × 180 is a
                // hit because its height reaches 180. Without a size, whatever is cached is
                // returned.
                if (size && it->width() < std::ceil(size->width()) && it->height() < std::ceil(size->height())) return std::nullopt;
                // Copying a QImage shares its pixels and keeps its cacheKey, which is what lets
                // the tests tell the very same image from an equal one.
                return *it;
            },
            .storeImage = [this](const QImage& image, const ScreenshotSource& asset) { cache.insert(asset.id(), image); },
            .localPhotosPreview = {},
        };
        // The pulse is passed as a plain pointer to the fixture's member, so the fixture has to
        // outlive the tiles. The scale is captured by value because the function outlives this
        // call.
        return {.loader = {.thumbnails = std::move(thumbnails), .load = loads.function(), .clock = clock, .launchTiming = {}},
                .drags = drags,
                .pulse = &pulse,
                .backingScale = [backingScale] { return backingScale; },
                .photosLibraryName = QStringLiteral("Captures")};
    }

    // A tile owned by the fixture, or by `parent` when given.
    RelatedThumbnailView& makeTile(const ScreenshotSource& asset, double backingScale = 1, QWidget* parent = nullptr) {
        // With a parent, Qt's ownership deletes the tile along with that parent. Without one it
        // goes into `tiles`, so the returned reference holds until TearDown. A parented tile must
        // not be put there as well, or it would be deleted twice.
        auto* tile = new RelatedThumbnailView(dependencies(backingScale), relatedTileSize, parent);
        if (!parent) tiles.emplace_back(tile);
        // The place, 2 of 5, is the same for all tiles made here; the accessibility test expects
        // it in the spoken name.
        tile->setAsset(asset, 2, 5);
        return *tile;
    }

    // Writes a real picture under the test's root, so the asset points to a file that exists, as
    // the drag test needs. Use a new name for each screenshot in a test, since the same name
    // overwrites the earlier file.
    ScreenshotSource fileShot(const QString& name, const QImage& image = glimmerdeck::test::twoToneImage(600, 900)) {
        const QString file = path(name);
        glimmerdeck::test::writeImage(image, file);
        return library::CustomAsset(file, QUrl::fromLocalFile(file), std::nullopt, 1024,
                                    QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc()));
    }

    static ScreenshotSource photosShot(const QString& identifier) {
        return library::PhotosAsset{identifier, QDateTime::fromSecsSinceEpoch(1'710'000'000, QTimeZone::utc()), 1170, 2532};
    }

    // Sends the event straight to the widget, without moving the real pointer, so hover has been
    // handled by the time this returns and does not depend on where a window sits.
    static void hover(QWidget& widget, bool inside) {
        if (inside) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(&widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(&widget, &leave);
        }
    }

    // `buttons` is the state after the event: left while pressing or moving, none on release. The
    // event is delivered before this returns, so callers can check its effect on the next line.
    static void mouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &event);
    }

    std::unique_ptr<glimmerdeck::test::LoggerHarness> logs;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // Built from `clock`, so it has to stay declared after it: members are initialised in the
    // order of declaration.
    ScreenshotPlaceholderPulse pulse{clock};
    ScriptedThumbnailLoads loads;
    QHash<QString, QImage> cache;
    // Null unless a test sets it before making its tile.
    std::shared_ptr<const ScreenshotDragProvider> drags;
    // Declared last so that, even without TearDown's clear(), the tiles are destroyed before the
    // pulse, loads and cache they refer to.
    std::vector<std::unique_ptr<RelatedThumbnailView>> tiles;
};

// A scale below 1 or NaN counts as 1. If the longer side then stays under 160, both sides grow by
// the same factor: 40 × 30 at 1 is multiplied by 4 to 160 × 120. Fractions round up: 79.5 × 10 at
// 2 is 159 × 20, which grows to 160 × 20.13 and so to 160 × 21. An empty size asks for 160 × 160.
TEST_F(RelatedThumbnailViewTest, RequestsTheTilesPixelsAtLeastOnceOverAndNeverUnder160OnTheLongerSide) {
    const struct {
        QSizeF size;
        double scale;
        QSizeF pixels;
    } cases[] = {
        {{146, 180}, 2, {292, 360}}, {{146, 180}, 1, {146, 180}}, {{146, 180}, 0.5, {146, 180}},
        {{146, 180}, std::nan(""), {146, 180}}, {{146, 180}, 1.5, {219, 270}}, {{40, 30}, 1, {160, 120}},
        {{30, 40}, 2, {120, 160}}, {{80, 80}, 2, {160, 160}}, {{79.5, 10}, 2, {160, 21}}, {{80, 10}, 2, {160, 20}},
        {{0, 0}, 2, {160, 160}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " @" << c.scale);
        EXPECT_EQ(RelatedThumbnailView::targetPixelSize(c.size, c.scale), c.pixels);
    }
}

// The scale comes from the injected function and not from the screen the tile is on, so a scale of
// 2 can be tested on any display.
TEST_F(RelatedThumbnailViewTest, ATileOnA1xScreenBesideA2xKeyWindowLoadsAt2x) {
    RelatedThumbnailView& tile = makeTile(fileShot(QStringLiteral("a.png")), 2);
    tile.show();
    // The load has been requested by the time show() returns, with no event loop turn between. The
    // assertion also guards the index on the next line.
    ASSERT_EQ(loads.calls.size(), 1u);
    EXPECT_EQ(loads.calls[0].size, QSizeF(292, 360));
}

TEST_F(RelatedThumbnailViewTest, ASmallerCachedThumbnailShowsAtOnceAndStaysUntilTheLoadReplacesIt) {
    const ScreenshotSource shot = fileShot(QStringLiteral("small-first.png"));
    const QImage small = glimmerdeck::test::twoToneImage(60, 90);
    cache.insert(shot.id(), small);
    RelatedThumbnailView& tile = makeTile(shot);
    // The tile has not been shown yet: setting the asset is enough to take a picture from the
    // cache.
    ASSERT_EQ(tile.phase().kind(), Case::loaded);
    EXPECT_EQ(tile.phase().image().cacheKey(), small.cacheKey());

    tile.show();
    ASSERT_EQ(loads.calls.size(), 1u); // the small one does not cover 146 × 180
    EXPECT_EQ(loads.calls[0].size, QSizeF(146, 180));
    EXPECT_EQ(tile.phase().image().cacheKey(), small.cacheKey());
    // Narrower than the tile's 146 pixels but as tall as its 180, so the cache counts it as large
    // enough. That is why showing the tile again further down starts no second load.
    const QImage loaded = glimmerdeck::test::twoToneImage(120, 180);
    loads.finish(0, ImageLoadResult::success(loaded));
    EXPECT_EQ(tile.phase().image().cacheKey(), loaded.cacheKey());
    // A successful load is also stored under the asset's id, which is where the tile finds it
    // after coming back.
    EXPECT_EQ(cache.value(shot.id()).cacheKey(), loaded.cacheKey());

    // Off screen it gives the image back; back on screen the cache has it at once, with no load.
    tile.hide();
    EXPECT_EQ(tile.phase().kind(), Case::loading);
    tile.show();
    EXPECT_EQ(tile.phase().image().cacheKey(), loaded.cacheKey());
    EXPECT_EQ(loads.calls.size(), 1u);
}

TEST_F(RelatedThumbnailViewTest, APermanentFailureStaysUnavailableAcrossLeavingAndComingBackWithoutLoadingAgain) {
    RelatedThumbnailView& tile = makeTile(photosShot(QStringLiteral("gone")));
    tile.show();
    EXPECT_EQ(tile.phase().kind(), Case::loading);
    loads.finish(0, ImageLoadResult::permanentFailure(ImageLoadFailureReason::photosAssetUnavailable));
    EXPECT_EQ(tile.phase().kind(), Case::unavailable);
    // Unlike a loaded picture, which is given back on hiding, the permanent failure is kept, so
    // coming back asks for nothing.
    tile.hide();
    tile.show();
    EXPECT_EQ(tile.phase().kind(), Case::unavailable);
    EXPECT_EQ(loads.calls.size(), 1u);

    // Another screenshot starts over.
    tile.setAsset(photosShot(QStringLiteral("there")), 3, 5);
    EXPECT_EQ(tile.phase().kind(), Case::loading);
    // The tile is on screen, so the new asset is requested at once, without another show().
    ASSERT_EQ(loads.calls.size(), 2u);
    EXPECT_EQ(loads.calls[1].assetID, QStringLiteral("photos://there"));
}

TEST_F(RelatedThumbnailViewTest, ANetworkFailureOrACancelledLoadShowsTheLoadingPlaceholderAgain) {
    for (const ImageLoadResult& result : {ImageLoadResult::networkFailure(), ImageLoadResult::cancelled()}) {
        SCOPED_TRACE(int(result.kind()));
        // The result's kind is part of the identifier, so the second round gets an asset of its
        // own and cannot be affected by the first.
        RelatedThumbnailView& tile = makeTile(photosShot(QStringLiteral("cloud-%1").arg(int(result.kind()))));
        tile.show();
        // Recorded calls add up over the rounds, so the newest is the last one: index 0 in the
        // first round and 1 in the second.
        const std::size_t call = loads.calls.size() - 1;
        loads.finish(call, result);
        EXPECT_EQ(tile.phase().kind(), Case::loading);
        EXPECT_GT(pulse.subscriberCount(), 0); // the placeholder pulses
        hover(tile, true);
        // Hidden while still hovered and with no leave event sent, so the tile itself has to drop
        // the hover.
        tile.hide();
        EXPECT_FALSE(tile.isHovered());
    }
    // Hidden, neither the placeholder nor the hover asks for frames.
    EXPECT_EQ(pulse.subscriberCount(), 0);
}

TEST_F(RelatedThumbnailViewTest, AClickLogsTheAssetIdThenTellsTheOwner) {
    const ScreenshotSource shot = fileShot(QStringLiteral("clicked.png"));
    RelatedThumbnailView& tile = makeTile(shot);
    tile.show();
    // The expected line goes through the same redaction as the log, because the id of a file asset
    // may not be written as it stands.
    int tapped = 0;
    QObject::connect(&tile, &RelatedThumbnailView::tapped, [&] {
        // The line is written before the owner hears of it.
        EXPECT_TRUE(logs->messages().contains(
            LogPrivacyRedactor::redact(QStringLiteral(u"🔗 RelatedThumbnailView tapped for assetId: ") + shot.id())));
        ++tapped;
    });
    mouse(tile, QEvent::MouseButtonPress, QPoint(70, 90), Qt::LeftButton);
    mouse(tile, QEvent::MouseButtonRelease, QPoint(70, 90), Qt::NoButton);
    EXPECT_EQ(tapped, 1);
    // Unconnected it only logs.
    RelatedThumbnailView& alone = makeTile(fileShot(QStringLiteral("alone.png")));
    alone.click();
    // One line from the pressed and released tile and one from click() on the other.
    EXPECT_EQ(logs->messages().filter(QStringLiteral("RelatedThumbnailView tapped")).size(), 2);
}

TEST_F(RelatedThumbnailViewTest, DraggingOutHandsOverTheScreenshotsFileWithItsPictureAndIsNoClick) {
    // Set before makeTile, which copies the pointer into the tile. No Photos export function is
    // needed because the dragged screenshot is a file.
    drags = std::make_shared<ScreenshotDragProvider>(ScreenshotDragProvider::Dependencies{
        .exports = ScreenshotDragExportFolder(path(QStringLiteral("exports"))), .clock = clock, .photosFile = {}});
    const ScreenshotSource shot = fileShot(QStringLiteral("dragged.png"));
    const QImage picture = glimmerdeck::test::twoToneImage(120, 180);
    // Cached beforehand so that the tile has a picture to drag without any load being finished.
    cache.insert(shot.id(), picture);
    RelatedThumbnailView& tile = makeTile(shot);
    tile.show();
    int tapped = 0;
    QObject::connect(&tile, &RelatedThumbnailView::tapped, [&] { ++tapped; });

    QList<ScreenshotDragMimeData::Item> dragged;
    QPixmap dragPicture;
    // May be called more than once: the first drag found is kept, and later calls change nothing.
    const auto seeDrag = [&] {
        if (auto* drag = tile.findChild<QDrag*>(); drag && dragged.isEmpty()) {
            if (auto* mime = qobject_cast<ScreenshotDragMimeData*>(drag->mimeData())) dragged = mime->items();
            dragPicture = drag->pixmap();
        }
    };
    // Wherever the platform runs the drag, it is looked at and ended on the next turn.
    QTimer::singleShot(0, &tile, [&] {
        // Starting a drag can block in an event loop of its own. This callback is queued before
        // the press, so it runs inside that loop, looks at the drag while it exists and cancels it
        // so that the mouse call below can return.
        seeDrag();
        QDrag::cancel();
    });
    mouse(tile, QEvent::MouseButtonPress, QPoint(70, 90), Qt::LeftButton);
    mouse(tile, QEvent::MouseMove, QPoint(71, 91), Qt::LeftButton); // under the drag distance
    EXPECT_TRUE(dragged.isEmpty());
    // One pixel past the platform's drag distance, read at run time because it is a setting.
    mouse(tile, QEvent::MouseMove, QPoint(70 + QApplication::startDragDistance() + 1, 90), Qt::LeftButton);
    // Catches the drag where starting it returned without running the queued callback.
    seeDrag();
    mouse(tile, QEvent::MouseButtonRelease, QPoint(90, 90), Qt::NoButton);
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_EQ(dragged[0].file, shot.customAsset()->url.toLocalFile());
    EXPECT_EQ(dragged[0].name, QStringLiteral("dragged.png"));
    // The picture under the pointer is the shown thumbnail, brought down to the drag's size.
    EXPECT_EQ(dragPicture.height(), ScreenshotDragProvider::dragPixmapSide);
    // The width keeps the picture's 120 to 180 proportion, two thirds of the height, in whole
    // pixels. A change to dragPixmapSide changes this number too.
    EXPECT_EQ(dragPicture.width(), 85);
    EXPECT_EQ(tapped, 0);
}

TEST_F(RelatedThumbnailViewTest, HoverEasesTheBorderAndTheZoomAndReduceMotionMakesThemImmediate) {
    const ScreenshotSource shot = fileShot(QStringLiteral("hovered.png"));
    // Exactly the tile's size, so the picture at rest fills the tile and the zoom can be read
    // directly from imageRect().
    cache.insert(shot.id(), glimmerdeck::test::twoToneImage(146, 180));
    RelatedThumbnailView& tile = makeTile(shot);
    tile.show();
    const QRectF rest = tile.imageRect();
    EXPECT_EQ(rest, QRectF(0, 0, 146, 180));
    EXPECT_DOUBLE_EQ(tile.borderWidth(), 0.5);

    hover(tile, true);
    // Half way through the easing: the border is midway between 0.5 and 2, at 1.25, and the zoom
    // midway between 1 and 1.05, at 1.025.
    clock->advance(75ms);
    EXPECT_NEAR(tile.borderWidth(), 1.25, 1e-3);
    EXPECT_NEAR(tile.imageRect().width(), 146 * 1.025, 1e-3);
    // Now 155 ms in all, past the end, so the border and the zoom must have reached their final
    // values exactly.
    clock->advance(80ms);
    ASSERT_TRUE(waitUntil([&] { return !tile.hover().isAnimating(); }));
    EXPECT_DOUBLE_EQ(tile.borderWidth(), 2);
    EXPECT_NEAR(tile.imageRect().width(), 146 * 1.05, 1e-9);
    EXPECT_EQ(tile.imageRect().center(), rest.center()); // about the centre

    // The setting is made on the shared pulse, and the clock is not advanced from here on, so the
    // values below can only be right if they jump.
    pulse.setReducesMotion(true);
    hover(tile, false);
    EXPECT_FALSE(tile.hover().isAnimating());
    EXPECT_DOUBLE_EQ(tile.borderWidth(), 0.5);
    EXPECT_EQ(tile.imageRect(), rest);
    hover(tile, true);
    EXPECT_DOUBLE_EQ(tile.borderWidth(), 2);
}

TEST_F(RelatedThumbnailViewTest, AssistiveTechnologyReadsOneButtonNamedForTheScreenshotAndItsPlace) {
    const ScreenshotSource shot = photosShot(QStringLiteral("spoken"));
    RelatedThumbnailView& tile = makeTile(shot);
    tile.show();
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(&tile);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name),
              QStringLiteral("Open related ") + screenshotAccessibilityDescription(2, 5, shot, QStringLiteral("Captures")));
    // The check above builds its expectation with the same description function the name uses, so
    // it would follow a change of wording. This one and the next fix the literal text.
    EXPECT_TRUE(button->text(QAccessible::Name).startsWith(QStringLiteral("Open related Screenshot from Captures, ")));
    EXPECT_TRUE(button->text(QAccessible::Name).contains(QStringLiteral("item 2 of 5")));
    // The picture and the placeholder are not exposed as elements of their own.
    EXPECT_EQ(button->childCount(), 0);
    EXPECT_EQ(tile.toolTip(), QStringLiteral("Click to view this screenshot"));
    EXPECT_EQ(tile.size(), relatedTileSize);
}

// Each state on both palettes: a picture fitted inside the rounded frame, the pulsing placeholder, the
// plain unavailable surface, and the hovered accent border.
TEST_F(RelatedThumbnailViewTest, GrabsShowEveryStateInsideTheRoundedFrameInALightAndADarkPalette) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QPalette palette = detailGrabs::palette(dark);
        QWidget window;
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.setBackgroundRole(QPalette::Base);
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        const QString suffix = detailGrabs::paletteName(dark);
        // The cache and the recorded loads last through both rounds, so the palette's name keeps
        // the ids of the light round apart from those of the dark one.
        const ScreenshotSource wideShot = fileShot(QStringLiteral("wide-%1.png").arg(suffix));
        cache.insert(wideShot.id(), glimmerdeck::test::twoToneImage(292, 180, QColor(220, 40, 40), QColor(30, 90, 220)));
        const ScreenshotSource tallShot = fileShot(QStringLiteral("tall-%1.png").arg(suffix));
        cache.insert(tallShot.id(), glimmerdeck::test::twoToneImage(146, 180, QColor(40, 170, 90), QColor(240, 190, 30)));
        // These tiles belong to the window and are deleted with it at the end of the round.
        RelatedThumbnailView& wide = makeTile(wideShot, 1, &window);
        RelatedThumbnailView& hovered = makeTile(tallShot, 1, &window);
        RelatedThumbnailView& loading = makeTile(photosShot(QStringLiteral("loading-%1").arg(suffix)), 1, &window);
        RelatedThumbnailView& unavailable = makeTile(photosShot(QStringLiteral("missing-%1").arg(suffix)), 1, &window);
        for (RelatedThumbnailView* tile : {&wide, &hovered, &loading, &unavailable}) row->addWidget(tile);
        window.show();
        // Places the tiles now, so that the points mapped below are final.
        window.layout()->activate();
        // Looked up by id because other tiles, and the earlier round, record loads in the same
        // list.
        const auto missing = std::find_if(loads.calls.begin(), loads.calls.end(), [&](const auto& call) {
            return call.assetID == QStringLiteral("photos://missing-") + suffix;
        });
        ASSERT_NE(missing, loads.calls.end());
        loads.finish(std::size_t(missing - loads.calls.begin()),
                     ImageLoadResult::permanentFailure(ImageLoadFailureReason::photosAssetUnavailable));
        ASSERT_EQ(unavailable.phase().kind(), Case::unavailable);
        // Takes the pulse through its delay and one full swing, so the placeholder is seen well
        // away from its resting look; the phase is checked at the end.
        clock->advance(ScreenshotPlaceholderPulse::armingDelay + ScreenshotPlaceholderPulse::swingDuration);
        hover(hovered, true);
        // Longer than the hover easing, so the border is grabbed at its full width.
        clock->advance(200ms);
        const QImage grab = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        detailGrabs::save(grab, root(), QStringLiteral("related-thumbnails-%1.png").arg(suffix));

        // Takes a point in the tile's own coordinates. It is used directly as a pixel position,
        // which matches only at a device pixel ratio of 1.
        const auto at = [&](const QWidget& tile, QPoint point) { return grab.pixelColor(tile.mapTo(&window, point)); };
        const QColor behind = palette.color(QPalette::Base);
        // The rounded corner leaves what is behind; the edge carries the border.
        for (const RelatedThumbnailView* tile : {&wide, &hovered, &loading, &unavailable}) EXPECT_EQ(at(*tile, QPoint(0, 0)), behind);
        // A wide picture is fitted whole: its halves meet in the middle, the window colour above and below.
        EXPECT_EQ(at(wide, QPoint(40, 90)), QColor(220, 40, 40));
        EXPECT_EQ(at(wide, QPoint(106, 90)), QColor(30, 90, 220));
        // The 292 × 180 picture is halved to 146 × 90 and centred, covering heights 45 to 135, so
        // a point at 20 lies above it.
        EXPECT_EQ(at(wide, QPoint(73, 20)), palette.color(QPalette::Window));
        // The hovered border is the accent, 2 points wide inside the edge.
        const QColor accent = palette.color(QPalette::Highlight);
        EXPECT_EQ(at(hovered, QPoint(73, 0)), accent);
        EXPECT_EQ(at(hovered, QPoint(73, 1)), accent);
        // The same spot on a tile that is not hovered, which shows that the accent comes from the
        // hover.
        EXPECT_NE(at(wide, QPoint(73, 1)), accent);
        // The unavailable surface is the control background; the placeholder is neither it nor the window.
        EXPECT_EQ(at(unavailable, QPoint(73, 90)), palette.color(QPalette::Base));
        // The heading's place is computed by the same layout function for the tile's rectangle, so
        // the sampled point follows the skeleton if its layout changes.
        const QRectF heading =
            ScreenshotPlaceholderSurface::skeleton(QRectF(loading.rect()), ScreenshotPlaceholderSurface::Style::related).heading;
        EXPECT_NE(at(loading, heading.center().toPoint()), palette.color(QPalette::Window));
        EXPECT_NE(at(loading, heading.center().toPoint()), palette.color(QPalette::Base));
        EXPECT_GT(loading.placeholderPhase(), 0.5);
    }
}

} // namespace
} // namespace glimmerdeck::ui
