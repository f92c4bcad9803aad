/*
 * Drives the thumbnail loader, and the grid cell controller built on it, through scripted loads
 * and a virtual clock, so retry delays can be checked to the nanosecond without real waiting. A
 * test binds a screenshot, puts the loader on screen, then finishes recorded loads by index and
 * looks at the phase, the shown size and what reached the cache callbacks. Plain rule tests cover
 * target size, retry delays and image adequacy without a loader instance. One test leaves the
 * scripts out and loads a real PNG from disk, and the last one follows a cell's repaints against
 * the placeholder pulse.
 */
#include "ui/gallery/ScreenshotThumbnailCellController.h"
#include "ui/images/ScreenshotThumbnailLoader.h"

#include "core/SharedResult.h"
#include "core/VirtualClock.h"
#include "support/EventLoopWait.h"
#include "support/LoggerHarness.h"
#include "support/RecordingLaunchTiming.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "support/ui/ScriptedThumbnailLoads.h"

#include <QHash>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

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

// The smallest target the loader asks for, used as the default so that expected sizes stay easy to
// work out: a file image is adequate once either side reaches 448.
const QSizeF thumbnailLoaderTestTarget(448, 448);

// The path doubles as the asset's id, which is why a recorded load for other.png is expected to
// carry /shots/other.png. Two shots with the same name therefore share one identity and one cache
// key.
ScreenshotSource fileShot(const QString& name) {
    const QString path = QStringLiteral("/shots/") + name;
    return library::CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, 1024,
                                QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc()));
}

// With the default size, an image must reach 207 × 448 to satisfy the 448 target, so tests use 60
// × 130 as a degraded result. Passing a zero width or height makes the asset count as having no
// known size.
ScreenshotSource photosShot(const QString& identifier, qint64 width = 1170, qint64 height = 2532) {
    return library::PhotosAsset{identifier, QDateTime::fromSecsSinceEpoch(1'710'000'000, QTimeZone::utc()), width, height};
}

QImage solidImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

using test::ScriptedThumbnailLoads;

class ScreenshotThumbnailLoaderTest : public glimmerdeck::test::TempRootTest {
protected:
    // The base is set up first because the logger harness is built from paths(). The ratio signal
    // is connected before a test can bind anything, so the first reported ratio is recorded too.
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<glimmerdeck::test::LoggerHarness>(
            paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
        loader = std::make_unique<ScreenshotThumbnailLoader>(loaderDependencies());
        QObject::connect(loader.get(), &ScreenshotThumbnailLoader::imageAspectRatioResolved,
                         [this](double ratio) { ratios.push_back(ratio); });
    }

    // The loader's dependencies over this fixture's cache, loads and clock.
    ScreenshotThumbnailLoader::Dependencies loaderDependencies() {
        ScreenshotThumbnailDependencies thumbnails{
            .cachedImage = [this](const ScreenshotSource& asset, std::optional<QSizeF>) -> std::optional<QImage> {
                // Counted before the lookup, so a miss counts as well; a count of zero then proves
                // the cache was not asked at all. The requested size is ignored and whatever was
                // inserted under the id comes back, however small.
                ++cacheLookups;
                const auto it = cache.constFind(asset.id());
                return it == cache.cend() ? std::nullopt : std::optional<QImage>(*it);
            },
            .storeImage = [this](const QImage& image, const ScreenshotSource&) { stored.push_back(image.size()); },
            .localPhotosPreview = [this](library::PhotosAsset, QSizeF size) -> QCoro::Task<std::optional<QImage>> {
                // The requested size is recorded even when localPreview is empty, so a test can
                // tell "not asked" from "asked, but nothing there". The coroutine has nothing to
                // await, so it finishes within the call.
                previewSizes.push_back(size);
                co_return localPreview;
            },
        };
        return {.thumbnails = std::move(thumbnails), .load = loads.function(), .clock = clock, .launchTiming = launchTiming};
    }

    void TearDown() override {
        // Teardown runs in the reverse order of SetUp: the loader goes while the log harness still
        // exists, and the harness goes before the base it took its paths from.
        loader.reset();
        logs.reset();
        TempRootTest::TearDown();
    }

    // Brings a cell to the state in which it loads: bound with loading enabled (the last argument
    // of bind) and on screen. Both calls matter to the tests that follow, which expect the load to
    // be recorded by the time this returns.
    void show(const ScreenshotSource& asset, qint64 refreshVersion = 0) {
        loader->bind(asset, thumbnailLoaderTestTarget, refreshVersion, true);
        loader->setOnScreen(true);
    }

    // The log collects lines for the whole test, so a test that runs several cases must skip the
    // lines of the earlier ones.
    QStringList retryLines() const {
        return logs->messages().filter(QStringLiteral("Thumbnail load pending — retry "));
    }

    Case phase() const { return loader->phase().kind(); }
    QSize shownSize() const { return loader->phase().image().size(); }

    std::unique_ptr<glimmerdeck::test::LoggerHarness> logs;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<glimmerdeck::test::RecordingLaunchTiming> launchTiming =
        std::make_shared<glimmerdeck::test::RecordingLaunchTiming>();
    // Keyed by asset id and filled by hand. storeImage records sizes without adding to this map,
    // so a stored image does not come back from the cache unless the test inserts it.
    QHash<QString, QImage> cache;
    int cacheLookups = 0;
    std::vector<QSize> stored;
    std::vector<QSizeF> previewSizes;
    // Empty unless a test sets it, in which case Photos assets get a quick local image ahead of
    // the full load.
    std::optional<QImage> localPreview;
    std::vector<double> ratios;
    ScriptedThumbnailLoads loads;
    // Declared last, so it is destroyed first even if TearDown did not reset it; its callbacks
    // capture this fixture and use the members above.
    std::unique_ptr<ScreenshotThumbnailLoader> loader; // after the loads it awaits
};

TEST(ScreenshotThumbnailLoaderRulesTest, TargetSizeFollowsTheLargerScaleAndNeverDropsBelow448) {
    // The values fit 420 pixels per unit of scale, rounded up, with a floor of 448. Scale 1 would
    // give 420 and is raised to 448; 1.07 gives 449.4 and becomes 450; 2 gives 840.
    const std::vector<std::pair<double, double>> cases{{0.5, 448}, {1, 448}, {1.07, 450}, {2, 840}, {3, 1260}};
    for (const auto& [scale, side] : cases) {
        EXPECT_EQ(ScreenshotThumbnailLoader::targetPixelSize(scale), QSizeF(side, side)) << scale;
    }
}

TEST(ScreenshotThumbnailLoaderRulesTest, RetryDelaysFollowBothSchedules) {
    using Kind = ScreenshotThumbnailRetryKind;
    // Attempts count from 1, so 0 and below have no delay. The quick schedule runs out after its
    // fourth attempt, and the empty delay is what ends the retries. The pending schedule reaches
    // 30 s at attempt 5.
    const std::vector<std::tuple<Kind, int, std::optional<Nanoseconds>>> cases{
        {Kind::quick, 0, std::nullopt}, {Kind::quick, 1, 250ms},  {Kind::quick, 2, 500ms},
        {Kind::quick, 3, 1s},           {Kind::quick, 4, 2s},     {Kind::quick, 5, std::nullopt},
        {Kind::pending, -1, std::nullopt}, {Kind::pending, 0, std::nullopt}, {Kind::pending, 1, 2s},
        {Kind::pending, 2, 4s},         {Kind::pending, 3, 8s},   {Kind::pending, 4, 12s},
        {Kind::pending, 5, 30s},
    };
    for (const auto& [kind, attempt, delay] : cases) {
        EXPECT_EQ(ScreenshotThumbnailLoader::retryDelay(kind, attempt), delay)
            << (kind == Kind::quick ? "quick " : "pending ") << attempt;
    }
}

// Files and Photos items follow different rules. For a file, one side reaching the target is
// enough. A Photos item of known size must reach both sides of its own size fitted into the
// target, without being scaled up, so a 100 × 50 original is adequate at 100 × 50. Without a known
// size it is judged like a file.
TEST(ScreenshotThumbnailLoaderRulesTest, AdequacyOfFileAndPhotosImages) {
    const QSizeF target(448, 448);
    const struct {
        const char* name;
        ScreenshotSource asset;
        QSize image;
        bool adequate;
    } cases[] = {
        {"file as wide as the target", fileShot("a.png"), {448, 100}, true},
        {"file as tall as the target", fileShot("a.png"), {10, 448}, true},
        {"file a pixel short both ways", fileShot("a.png"), {447, 447}, false},
        // 1170 × 2532 fitted into 448²: 207 × 448.
        {"photos fitted exactly", photosShot("P"), {207, 448}, true},
        {"photos short side a pixel under", photosShot("P"), {206, 448}, false},
        {"photos long side a pixel under", photosShot("P"), {207, 447}, false},
        {"photos smaller than the target stays at its size", photosShot("S", 100, 50), {100, 50}, true},
        {"photos without a size needs the target's side", photosShot("Z", 0, 0), {448, 10}, true},
        {"photos without a size below the target's side", photosShot("Z", 0, 2532), {447, 447}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScreenshotThumbnailLoader::isAdequate(solidImage(c.image.width(), c.image.height()), c.asset, target),
                  c.adequate)
            << c.name;
    }
}

TEST_F(ScreenshotThumbnailLoaderTest, FileDecodeFailuresRetryQuicklyThenEndUnavailableUntilTheAppShowsAgain) {
    show(fileShot("partial.png"));
    ASSERT_EQ(loads.calls.size(), 1u);
    EXPECT_EQ(loads.calls[0].size, thumbnailLoaderTestTarget);
    EXPECT_EQ(phase(), Case::loading);

    // Each failure waits its delay exactly: nothing a nanosecond early, the next load at the boundary.
    const std::vector<Nanoseconds> delays{250ms, 500ms, 1s, 2s};
    // Load i is the one that fails in round i, and its retry becomes load i + 1. After four
    // rounds, 3.75 s of virtual time in total, five loads have been made.
    for (std::size_t i = 0; i < delays.size(); ++i) {
        SCOPED_TRACE(i);
        loads.finish(i, ImageLoadResult::permanentFailure(ImageLoadFailureReason::fileDecodeFailed));
        EXPECT_EQ(phase(), Case::loading);
        EXPECT_EQ(loader->retryAttempt(), int(i) + 1);
        clock->advance(delays[i] - 1ns);
        EXPECT_EQ(loads.calls.size(), i + 1);
        clock->advance(1ns);
        ASSERT_EQ(loads.calls.size(), i + 2);
    }
    // The fifth failure finds no quick delay left, so the loader gives up. The count returns to 0
    // and no sleeper stays on the clock, which means that nothing will wake it by itself.
    loads.finish(4, ImageLoadResult::permanentFailure(ImageLoadFailureReason::fileDecodeFailed));
    EXPECT_EQ(phase(), Case::unavailable);
    EXPECT_FALSE(loader->isRetryScheduled());
    EXPECT_EQ(clock->sleeperCount(), 0u);
    EXPECT_EQ(loader->retryAttempt(), 0);
    EXPECT_EQ(retryLines(), (QStringList{QStringLiteral("Thumbnail load pending — retry 1"),
                                         QStringLiteral("Thumbnail load pending — retry 2"),
                                         QStringLiteral("Thumbnail load pending — retry 3"),
                                         QStringLiteral("Thumbnail load pending — retry 4")}));

    // The start time belongs to the loading placeholder, so it is cleared once the phase is
    // unavailable and set afresh when loading begins again.
    EXPECT_EQ(loader->loadingSince(), std::nullopt);

    // Off screen and back with the same identity: remembered as unavailable, not loaded again.
    loader->setOnScreen(false);
    loader->setOnScreen(true);
    EXPECT_EQ(loads.calls.size(), 5u);
    EXPECT_EQ(phase(), Case::unavailable);

    // Hiding and showing the app gives it a new identity, which loads again.
    loader->setApplicationHidden(true);
    loader->setApplicationHidden(false);
    ASSERT_EQ(loads.calls.size(), 6u);
    // One hide and show raises the generation by one. That makes the task identity differ from the
    // one remembered as unavailable, although the asset and refresh version are the same.
    EXPECT_EQ(loader->taskID()->loadGeneration, 1);
    EXPECT_EQ(phase(), Case::loading);
    EXPECT_EQ(loader->loadingSince(), clock->continuousNow());
    loads.finish(5, ImageLoadResult::success(solidImage(224, 448)));
    EXPECT_EQ(phase(), Case::loaded);
    // The ratio is width over height: 224 / 448 = 0.5. The five failures before it reported none.
    EXPECT_EQ(ratios, std::vector<double>{0.5});
}

// Two outcomes that may improve with time share the pending schedule: an image below the adequate
// size, which is shown meanwhile, and a network failure, which leaves the placeholder.
TEST_F(ScreenshotThumbnailLoaderTest, PendingRetriesRunForeverAfterDegradedPhotosAndNetworkFailures) {
    const struct {
        const char* name;
        ScreenshotSource asset;
        ImageLoadResult result;
        Case shownMeanwhile;
    } cases[] = {
        {"degraded Photos image", photosShot("DEGRADED"), ImageLoadResult::success(solidImage(60, 130)), Case::loaded},
        {"network failure of a file", fileShot("remote.png"), ImageLoadResult::networkFailure(), Case::loading},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same loader and the same list of calls, so load indexes and log lines
        // are taken relative to where the case starts.
        const std::size_t first = loads.calls.size();
        const qsizetype linesBefore = retryLines().size();
        show(c.asset);
        // The last three delays are equal because the attempt count stops at 5, which is also why
        // the log repeats "retry 5".
        const std::vector<Nanoseconds> delays{2s, 4s, 8s, 12s, 30s, 30s, 30s};
        for (std::size_t i = 0; i < delays.size(); ++i) {
            SCOPED_TRACE(i);
            loads.finish(first + i, c.result);
            EXPECT_EQ(phase(), c.shownMeanwhile);
            clock->advance(delays[i] - 1ns);
            EXPECT_EQ(loads.calls.size(), first + i + 1);
            clock->advance(1ns);
            ASSERT_EQ(loads.calls.size(), first + i + 2);
        }
        EXPECT_EQ(retryLines().mid(linesBefore),
                  (QStringList{QStringLiteral("Thumbnail load pending — retry 1"), QStringLiteral("Thumbnail load pending — retry 2"),
                               QStringLiteral("Thumbnail load pending — retry 3"), QStringLiteral("Thumbnail load pending — retry 4"),
                               QStringLiteral("Thumbnail load pending — retry 5"), QStringLiteral("Thumbnail load pending — retry 5"),
                               QStringLiteral("Thumbnail load pending — retry 5")}));

        // An adequate image ends the retries and resets the count.
        const QSize adequate = c.asset.photosAsset() ? QSize(207, 448) : QSize(448, 300);
        loads.finish(first + delays.size(), ImageLoadResult::success(solidImage(adequate.width(), adequate.height())));
        EXPECT_EQ(phase(), Case::loaded);
        EXPECT_EQ(shownSize(), adequate);
        EXPECT_FALSE(loader->isRetryScheduled());
        EXPECT_EQ(loader->retryAttempt(), 0);
        EXPECT_EQ(clock->sleeperCount(), 0u);
        // Clears the asset and takes the cell off screen, so the next show() starts from the
        // beginning rather than from this case's finished load.
        loader->reset();
        loader->setOnScreen(false);
    }
}

TEST_F(ScreenshotThumbnailLoaderTest, ShownImagesAreNeverReplacedBySmallerOnes) {
    const ScreenshotSource asset = photosShot("GROWING");
    cache.insert(asset.id(), solidImage(50, 108));
    loader->bind(asset, thumbnailLoaderTestTarget, 0, true);
    // A new cell shows what the cache holds at once, however small, and that is its first image.
    EXPECT_EQ(phase(), Case::loaded);
    EXPECT_EQ(shownSize(), QSize(50, 108));
    EXPECT_EQ(launchTiming->phases, std::vector<LaunchPhase>{LaunchPhase::thumbnailViewImageAssigned});
    loader->setOnScreen(true);
    // Something is shown, so no local preview is asked for; the full load starts.
    EXPECT_TRUE(previewSizes.empty());
    ASSERT_EQ(loads.calls.size(), 1u);

    const auto& preview = loads.calls[0].onPreview;
    // A preview must be larger than what is shown to count. 100 × 216 replaces the cached 50 × 108
    // and is stored; 80 × 173 is then neither shown nor stored.
    preview(solidImage(100, 216));
    EXPECT_EQ(shownSize(), QSize(100, 216));
    preview(solidImage(80, 173));
    EXPECT_EQ(shownSize(), QSize(100, 216));
    EXPECT_EQ(stored, std::vector<QSize>{QSize(100, 216)});

    // A smaller full result is still stored, and the ratio reported is the shown image's.
    ratios.clear();
    loads.finish(0, ImageLoadResult::success(solidImage(90, 45)));
    EXPECT_EQ(shownSize(), QSize(100, 216));
    EXPECT_EQ(stored.back(), QSize(90, 45));
    ASSERT_EQ(ratios.size(), 1u);
    EXPECT_DOUBLE_EQ(ratios[0], 100.0 / 216.0);
    // Still degraded for the item's size: a pending retry, and a preview of the ended request is ignored.
    EXPECT_TRUE(loader->isRetryScheduled());
    // At 200 × 433 this preview is larger than the shown image, so size alone would let it in. It
    // is refused because its request has already finished.
    preview(solidImage(200, 433));
    EXPECT_EQ(shownSize(), QSize(100, 216));

    clock->advance(2s);
    ASSERT_EQ(loads.calls.size(), 2u);
    loads.finish(1, ImageLoadResult::success(solidImage(207, 448)));
    EXPECT_EQ(shownSize(), QSize(207, 448));
    EXPECT_FALSE(loader->isRetryScheduled());
    EXPECT_EQ(launchTiming->phases.size(), 4u); // the cached image, the preview, the kept image, the retry's image
}

TEST_F(ScreenshotThumbnailLoaderTest, ALocalPhotosPreviewIsShownWhileTheFullLoadRuns) {
    localPreview = solidImage(118, 256);
    show(photosShot("PREVIEWED"));
    // The local preview is asked for at 256 × 256 rather than at the 448 target. A 1170 × 2532
    // item fitted into that is 118 × 256, the size of the scripted image.
    EXPECT_EQ(previewSizes, std::vector<QSizeF>{QSizeF(256, 256)});
    EXPECT_EQ(shownSize(), QSize(118, 256));
    EXPECT_EQ(stored, std::vector<QSize>{QSize(118, 256)});
    ASSERT_EQ(loads.calls.size(), 1u);
    loads.finish(0, ImageLoadResult::success(solidImage(207, 448)));
    EXPECT_EQ(shownSize(), QSize(207, 448));
}

TEST_F(ScreenshotThumbnailLoaderTest, ResultsForAnOldIdentityAreDropped) {
    const ScreenshotSource asset = fileShot("moving.png");
    show(asset, 3);
    ASSERT_EQ(loads.calls.size(), 1u);
    // Copied out of the call record so it can still be called after newer loads have been added.
    const auto stalePreview = loads.calls[0].onPreview;

    // A new refresh version cancels the load in flight and starts another.
    loader->bind(asset, thumbnailLoaderTestTarget, 4, true);
    ASSERT_EQ(loads.calls.size(), 2u);
    EXPECT_TRUE(loads.calls[0].token.isCancelled());
    // Both late deliveries are 448 × 448, which would be adequate for this file. Nothing but the
    // outdated identity keeps them from being shown, stored or reported as a ratio.
    stalePreview(solidImage(448, 448));
    loads.finish(0, ImageLoadResult::success(solidImage(448, 448)));
    EXPECT_EQ(phase(), Case::loading);
    EXPECT_TRUE(stored.empty());
    EXPECT_TRUE(ratios.empty());

    // Recycled for another screenshot: the old screenshot's result never shows in the new one, and
    // the new placeholder's pulse starts from now.
    const auto loadingFrom = loader->loadingSince();
    ASSERT_TRUE(loadingFrom);
    clock->advance(1s);
    loader->bind(fileShot("other.png"), thumbnailLoaderTestTarget, 4, true);
    EXPECT_EQ(loader->loadingSince(), *loadingFrom + 1s);
    ASSERT_EQ(loads.calls.size(), 3u);
    EXPECT_EQ(loads.calls[2].assetID, QStringLiteral("/shots/other.png"));
    // Load 1 was current until the cell was recycled, so this is the result of the previous
    // screenshot arriving late. Load 2 belongs to other.png and is accepted.
    loads.finish(1, ImageLoadResult::success(solidImage(448, 448)));
    EXPECT_EQ(phase(), Case::loading);
    EXPECT_TRUE(stored.empty());
    loads.finish(2, ImageLoadResult::success(solidImage(300, 448)));
    EXPECT_EQ(shownSize(), QSize(300, 448));
}

TEST_F(ScreenshotThumbnailLoaderTest, ANewRefreshVersionCancelsAWaitingRetryAndRestartsTheCount) {
    const ScreenshotSource asset = fileShot("refresh.png");
    show(asset, 0);
    loads.finish(0, ImageLoadResult::networkFailure());
    // The first network failure waits 2 s and then loads again; the second failure leaves a 4 s
    // wait pending, and that is the one the new refresh version has to cancel.
    clock->advance(2s);
    loads.finish(1, ImageLoadResult::networkFailure());
    ASSERT_EQ(loader->retryAttempt(), 2);
    ASSERT_TRUE(loader->isRetryScheduled());

    loader->bind(asset, thumbnailLoaderTestTarget, 1, true);
    EXPECT_FALSE(loader->isRetryScheduled());
    EXPECT_EQ(loader->retryAttempt(), 0);
    ASSERT_EQ(loads.calls.size(), 3u);
    // The retry that was waiting for 4 s never loads; the new identity starts at the first delay.
    loads.finish(2, ImageLoadResult::networkFailure());
    EXPECT_EQ(loader->retryAttempt(), 1);
    clock->advance(2s - 1ns);
    EXPECT_EQ(loads.calls.size(), 3u);
    clock->advance(1ns);
    EXPECT_EQ(loads.calls.size(), 4u);
}

TEST_F(ScreenshotThumbnailLoaderTest, HidingTheAppReleasesTheImageStopsRetriesAndDropsLateResults) {
    const ScreenshotSource asset = photosShot("HIDDEN");
    show(asset);
    loads.finish(0, ImageLoadResult::success(solidImage(60, 130)));
    ASSERT_EQ(phase(), Case::loaded);
    ASSERT_TRUE(loader->isRetryScheduled());

    loader->setApplicationHidden(true);
    EXPECT_EQ(phase(), Case::loading);
    EXPECT_FALSE(loader->isRetryScheduled());
    EXPECT_EQ(clock->sleeperCount(), 0u);
    // Twice the longest pending delay of 30 s, so a retry that had survived the hiding would have
    // loaded by now.
    clock->advance(60s);
    EXPECT_EQ(loads.calls.size(), 1u);

    // Nothing loads while hidden, not even for a cell that comes on screen or another screenshot.
    loader->setOnScreen(false);
    loader->setOnScreen(true);
    loader->bind(asset, thumbnailLoaderTestTarget, 1, true);
    EXPECT_EQ(loads.calls.size(), 1u);

    // Shown again without an adequate image: loads under a new identity.
    loader->setApplicationHidden(false);
    ASSERT_EQ(loads.calls.size(), 2u);
    // The refresh version bound while hidden was kept without loading, and the hide and show added
    // one generation, hence 1 and 1.
    EXPECT_EQ(*loader->taskID(), (ScreenshotThumbnailLoadTaskID{asset.id(), 1, 1}));
    // A result that arrives while the app is hidden again is dropped.
    loader->setApplicationHidden(true);
    loads.finish(1, ImageLoadResult::success(solidImage(207, 448)));
    EXPECT_EQ(phase(), Case::loading);
}

TEST_F(ScreenshotThumbnailLoaderTest, LeavingTheScreenGivesTheImageBackAndTheCacheShowsItAgain) {
    const ScreenshotSource asset = fileShot("cached.png");
    show(asset);
    loads.finish(0, ImageLoadResult::success(solidImage(448, 300)));
    cache.insert(asset.id(), solidImage(448, 300)); // what the shared cache now holds
    loader->setOnScreen(false);
    // The loader lets go of its image off screen and falls back to loading. On return the cached
    // image is 448 wide, adequate for the target, so no second load is needed.
    EXPECT_EQ(phase(), Case::loading);
    loader->setOnScreen(true);
    EXPECT_EQ(shownSize(), QSize(448, 300));
    EXPECT_EQ(loads.calls.size(), 1u);
}

TEST_F(ScreenshotThumbnailLoaderTest, ALargerTargetLoadsAgainOnlyWhenTheShownImageFallsShort) {
    const ScreenshotSource asset = fileShot("scaled.png");
    show(asset);
    loads.finish(0, ImageLoadResult::success(solidImage(448, 300)));
    // Same size, or smaller: nothing to do.
    loader->bind(asset, thumbnailLoaderTestTarget, 0, true);
    // Shrinking the target and restoring it must not count as growth: the shown image is 448 wide
    // and meets both sizes, so the first load remains the only one.
    loader->bind(asset, QSizeF(300, 300), 0, true);
    loader->bind(asset, thumbnailLoaderTestTarget, 0, true);
    EXPECT_EQ(loads.calls.size(), 1u);

    // A scale of 2: the 448-pixel image stays shown while the 840-pixel one loads.
    loader->bind(asset, ScreenshotThumbnailLoader::targetPixelSize(2), 0, true);
    ASSERT_EQ(loads.calls.size(), 2u);
    EXPECT_EQ(loads.calls[1].size, QSizeF(840, 840));
    EXPECT_EQ(shownSize(), QSize(448, 300));
    loads.finish(1, ImageLoadResult::success(solidImage(840, 562)));
    EXPECT_EQ(shownSize(), QSize(840, 562));
}

TEST_F(ScreenshotThumbnailLoaderTest, WithoutLoadingTheCellNeverAsksTheCacheOrTheLoaders) {
    const ScreenshotSource asset = photosShot("OFF");
    // A cached image and a local preview are both on offer, so any lookup would have something to
    // return. Coming on screen and a hide and show are tried too, since both start loads when
    // loading is enabled.
    cache.insert(asset.id(), solidImage(207, 448));
    localPreview = solidImage(118, 256);
    loader->bind(asset, thumbnailLoaderTestTarget, 0, false);
    loader->setOnScreen(true);
    loader->setApplicationHidden(true);
    loader->setApplicationHidden(false);
    EXPECT_EQ(phase(), Case::loading);
    EXPECT_EQ(cacheLookups, 0);
    EXPECT_TRUE(previewSizes.empty());
    EXPECT_TRUE(loads.calls.empty());
}

class ScreenshotThumbnailRealLoadTest : public glimmerdeck::test::TempRootTest {};

TEST_F(ScreenshotThumbnailRealLoadTest, APngOnDiskLoadsThroughTheLibraryOffTheMainThread) {
    const QString file = path(QStringLiteral("tall.png"));
    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(1000, 2000), file);
    const ScreenshotSource asset = library::CustomAsset(QUrl::fromLocalFile(file));
    std::vector<QSize> stored;
    // The cache answers with nothing, so the image has to come from the disk. No load function is
    // scripted here, and the loader reads the file by itself. The stored vector is declared first
    // because the callback refers to it until the loader is gone.
    ScreenshotThumbnailLoader loader(ScreenshotThumbnailLoader::Dependencies{
        .thumbnails = {.cachedImage = [](const ScreenshotSource&, std::optional<QSizeF>) { return std::optional<QImage>(); },
                       .storeImage = [&](const QImage& image, const ScreenshotSource&) { stored.push_back(image.size()); },
                       .localPhotosPreview = {}},
        .load = {},
        .clock = {},
        .launchTiming = {},
    });
    QSignalSpy ratios(&loader, &ScreenshotThumbnailLoader::imageAspectRatioResolved);
    loader.bind(asset, ScreenshotThumbnailLoader::targetPixelSize(1), 0, true);
    loader.setOnScreen(true);
    // The real load finishes asynchronously, so the test waits for the phase to leave loading. A
    // failure would end the wait as well, which is why the loaded phase is asserted separately.
    ASSERT_TRUE(waitUntil([&] { return loader.phase().kind() != Case::loading; }));
    ASSERT_EQ(loader.phase().kind(), Case::loaded);
    const QImage& image = loader.phase().image();
    // 1000 × 2000 fitted into 448 × 448 is 224 × 448. The two samples lie ten pixels in from the
    // left and right edges at half height, away from where the colours meet.
    EXPECT_EQ(image.size(), QSize(224, 448));
    EXPECT_EQ(QColor(image.pixel(10, 224)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(213, 224)), QColor(Qt::blue));
    EXPECT_EQ(stored, std::vector<QSize>{QSize(224, 448)});
    ASSERT_EQ(ratios.size(), 1);
    EXPECT_DOUBLE_EQ(ratios[0][0].toDouble(), 0.5);
}

// A cell's loading placeholder breathes with the shared pulse: still through the arming delay, then
// repainted frame by frame while it loads, and holding no frames once its image shows or motion is
// reduced.
TEST_F(ScreenshotThumbnailLoaderTest, ACellRepaintsWithThePulseOnlyWhileItLoads) {
    // Shares the fixture's clock, so one advance drives both the pulse and the loader. It is
    // declared before the cell that holds a pointer to it and so outlives that cell.
    ScreenshotPlaceholderPulse pulse(clock);
    ScreenshotThumbnailCellController cell(
        loaderDependencies(), [](const QString& id) { return std::optional(fileShot(id)); }, {}, &pulse);
    int repaints = 0;
    const QSizeF frame(200, 300);
    // Binding the cell is enough to start its load. The fixture's own loader stays unbound here,
    // so load 0 belongs to the cell.
    cell.bind(GalleryGridCellBinding{QStringLiteral("a.png"), 0, frame, frame.width() / frame.height(), 1, false},
              [&] { ++repaints; });
    ASSERT_EQ(cell.loader().phase().kind(), Case::loading);
    EXPECT_EQ(pulse.subscriberCount(), 1);
    // Binding may already have asked for repaints, so later counts are compared with this
    // baseline.
    const int afterBind = repaints;

    clock->advance(ScreenshotPlaceholderPulse::armingDelay);
    EXPECT_EQ(ScreenshotThumbnailCellController::placeholderPhase(&cell), 0);
    EXPECT_EQ(repaints, afterBind); // frames that change nothing paint nothing

    for (int frameIndex = 0; frameIndex < 10; ++frameIndex) clock->advance(ScreenshotPlaceholderPulse::frameInterval);
    EXPECT_GT(ScreenshotThumbnailCellController::placeholderPhase(&cell), 0);
    // Ten frames are advanced and at least nine must repaint, which leaves room for one frame that
    // changes nothing.
    EXPECT_GE(repaints, afterBind + 9);

    pulse.setReducesMotion(true);
    EXPECT_EQ(ScreenshotThumbnailCellController::placeholderPhase(&cell), 0);
    // With motion reduced the pulse must stop waiting for frames altogether, not merely hold its
    // phase at 0. Motion is allowed again afterwards, so that the loaded image is what stops the
    // pulse in the next step.
    EXPECT_EQ(clock->sleeperCount(), 0u);
    pulse.setReducesMotion(false);

    loads.finish(0, ImageLoadResult::success(solidImage(448, 448)));
    ASSERT_EQ(cell.loader().phase().kind(), Case::loaded);
    EXPECT_EQ(pulse.subscriberCount(), 0);
    EXPECT_EQ(ScreenshotThumbnailCellController::placeholderPhase(&cell), 0);
    const int afterLoad = repaints;
    clock->advance(ScreenshotPlaceholderPulse::swingDuration);
    EXPECT_EQ(repaints, afterLoad);

    // The cell already left the pulse when its image arrived, so unbinding must cope with having
    // no subscription and leave the count at 0.
    cell.unbind();
    EXPECT_EQ(pulse.subscriberCount(), 0);
}

} // namespace
} // namespace glimmerdeck::ui
