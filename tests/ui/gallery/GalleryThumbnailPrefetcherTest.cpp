/*
 * Drives the thumbnail prefetcher with a virtual clock, a fake cache and a scripted load, so that
 * a test decides when the start delay passes and when each load ends. A rig sets the list, the
 * range and the active flag; once the clock has passed the delay, the prefetcher calls the load
 * for pictures the cache lacks, and each call is recorded and waits on its latch. Ending a latch
 * lets the result reach the cache and the next load begin. Event-loop turns must run between these
 * steps, since the work continues in coroutines. The last test decodes real files instead.
 */
#include "ui/gallery/GalleryThumbnailPrefetcher.h"

#include "core/AsyncSemaphore.h"
#include "core/SharedResult.h"
#include "core/VirtualClock.h"
#include "library/CustomAsset.h"
#include "library/PhotosAsset.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QCoreApplication>
#include <QHash>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace glimmerdeck::ui::test {
namespace {

using library::ImageLoadResult;
using library::ScreenshotSource;
using library::ScreenshotSourceSet;
using namespace std::chrono_literals;

ScreenshotSource prefetchPhoto(int n) {
    return ScreenshotSource(library::PhotosAsset{QStringLiteral("P%1").arg(n), std::nullopt, 300, 200});
}

// The path need not exist: the tests that use this source either read ids only or answer its load
// by hand, so the file is not opened.
ScreenshotSource prefetchFile(int n) {
    const QString path = QStringLiteral("/screenshots/prefetch-%1.png").arg(n);
    return ScreenshotSource(library::CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, 100, std::nullopt));
}

// `count` Photos items P0 …, with files at the given positions.
ScreenshotSourceSet prefetchList(int count, const std::vector<int>& filePositions = {}) {
    ScreenshotSourceSet list;
    for (int i = 0; i < count; ++i) {
        const bool isFile = std::ranges::find(filePositions, i) != filePositions.end();
        list.append(isFile ? prefetchFile(i) : prefetchPhoto(i));
    }
    return list;
}

QImage prefetchPicture(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return image;
}

// One pass may run a continuation that only queues the next one, so several passes are made. They
// move no virtual time: a sleeper on the clock stays asleep until the test advances it.
void prefetchSettle() {
    for (int turn = 0; turn < 8; ++turn) QCoreApplication::processEvents();
}

// The shared cache: one picture per id, covering a size when its longer side reaches the size's.
struct PrefetchCache {
    QHash<QString, QImage> pictures;
    // Counts each store call, including one whose picture is not kept, so a test can tell that a
    // dropped result never got here.
    int stores = 0;

    ScreenshotThumbnailDependencies dependencies() {
        return {
            .cachedImage = [this](const ScreenshotSource& asset, std::optional<QSizeF> size) -> std::optional<QImage> {
                const auto it = pictures.constFind(asset.id());
                if (it == pictures.cend()) return std::nullopt;
                // With a wanted size of 840 x 840, a picture of side 448 is a miss and one of side
                // 840 is a hit. Without a size, whatever picture is held will do.
                if (size && std::max(it->width(), it->height()) < std::max(size->width(), size->height())) return std::nullopt;
                return *it;
            },
            .storeImage = [this](const QImage& image, const ScreenshotSource& asset) {
                ++stores;
                const auto it = pictures.constFind(asset.id());
                // A wider picture replaces a narrower one and never the reverse, so the 448-pixel
                // picture a test plants gives way to the loaded 840-pixel one.
                if (it == pictures.cend() || it->width() < image.width()) pictures.insert(asset.id(), image);
            },
            .localPhotosPreview = {},
        };
    }
};

// One load the test ends by hand; it ends cancelled as soon as its token is.
struct PrefetchCall {
    QString assetID;
    QSizeF size;
    // The token the prefetcher passed in. It is kept even when the load ignores it, so a test can
    // still see that cancellation was asked for.
    CancellationToken token;
    bool ignoresCancellation = false;
    // Set once the wait is over, by a value or by cancellation. A cancelled load can thus be told
    // from one that is still hanging.
    bool returned = false;
    std::shared_ptr<SharedResult<ImageLoadResult>> latch = std::make_shared<SharedResult<ImageLoadResult>>();
};

// Stands in for the prefetcher's load. The closure it hands out and the running coroutines hold a
// plain pointer to this object, so it must stay in place and outlive them.
struct ScriptedPrefetchLoad {
    std::vector<std::shared_ptr<PrefetchCall>> calls;
    int running = 0;
    int mostRunning = 0;
    // Copied into each call as it is made, so it has to be set before the loads start; changing it
    // later does not affect calls already recorded.
    bool ignoreCancellation = false;

    GalleryThumbnailPrefetcher::Load function() {
        return [this](ScreenshotSource asset, QSizeF size, CancellationToken token) {
            auto call = std::make_shared<PrefetchCall>();
            call->assetID = asset.id();
            call->size = size;
            call->token = token;
            call->ignoresCancellation = ignoreCancellation;
            calls.push_back(call);
            // The count goes up before the comparison, so the peak includes the load being
            // started.
            mostRunning = std::max(mostRunning, ++running);
            return run(call, this);
        };
    }
    // A static coroutine taking its state as parameters: they are copied into the coroutine frame,
    // so the shared pointer keeps the call alive across the wait, whatever happens to the closure
    // that started it.
    static QCoro::Task<ImageLoadResult> run(std::shared_ptr<PrefetchCall> call, ScriptedPrefetchLoad* self) {
        // This starting value is also the answer when the wait throws on cancellation, because the
        // catch block leaves it alone.
        ImageLoadResult result = ImageLoadResult::cancelled();
        try {
            // A load that ignores cancellation waits with a default token in place of its own, so
            // cancelling the run does not wake it and only the latch can end it.
            auto waiting = call->latch->result(call->ignoresCancellation ? CancellationToken() : call->token);
            result = co_await std::move(waiting);
        } catch (const CancellationError&) {
        }
        call->returned = true;
        // Both ways out of the wait pass here, so a cancelled load also gives its place back in
        // the count.
        --self->running;
        co_return result;
    }
    std::vector<QString> requestedIDs() const {
        std::vector<QString> ids;
        for (const auto& call : calls) ids.push_back(call->assetID);
        return ids;
    }
    // Finds the earliest request for the id; if a later run asks for it again, that second call is
    // not reachable here. An unknown id fails the test but still yields a detached call, so the
    // caller has a latch to set instead of a null pointer.
    std::shared_ptr<PrefetchCall> call(const QString& assetID) const {
        for (const auto& c : calls) {
            if (c->assetID == assetID) return c;
        }
        ADD_FAILURE() << "no load of " << assetID.toStdString();
        return std::make_shared<PrefetchCall>();
    }
    // Settles afterwards, so that on return the result has been handled and a load waiting for the
    // free place has been requested.
    void finish(const QString& assetID, ImageLoadResult result) {
        call(assetID)->latch->setValue(std::move(result));
        prefetchSettle();
    }
    // Skips latches that already hold a value. A load ended through its token still has an open
    // latch, and setting that one has no waiter left to wake.
    void finishAll() {
        for (const auto& c : calls) {
            if (!c->latch->isFinished()) c->latch->setValue(ImageLoadResult::cancelled());
        }
        prefetchSettle();
    }
};

std::vector<QString> prefetchPhotoIDs(const std::vector<int>& positions) {
    std::vector<QString> ids;
    for (int n : positions) ids.push_back(QStringLiteral("photos://P%1").arg(n));
    return ids;
}

// The cache, the load and the scale are declared before the prefetcher because its dependencies
// point into them.
struct PrefetchRig {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    PrefetchCache cache;
    ScriptedPrefetchLoad load;
    double scale = 2.0;
    std::unique_ptr<GalleryThumbnailPrefetcher> prefetcher;

    explicit PrefetchRig(bool loadsThumbnailImages = true) {
        prefetcher = std::make_unique<GalleryThumbnailPrefetcher>(GalleryThumbnailPrefetcher::Dependencies{
            .thumbnails = cache.dependencies(),
            .load = load.function(),
            .clock = clock,
            .backingScale = [this] { return scale; },
            .loadsThumbnailImages = loadsThumbnailImages,
        });
    }
    // The prefetcher goes first, so the results released next have no run to feed. Finishing the
    // latches then ends loads that ignored their cancellation while the load object they write to
    // still exists.
    ~PrefetchRig() {
        prefetcher.reset();
        load.finishAll();
    }
    // Activates last, so the first run already sees the final list and range. Settling lets the
    // run reach its sleep on the clock; a later advance would otherwise have no sleeper to wake.
    void show(const ScreenshotSourceSet& assets, int lowerBound, int upperBound) {
        prefetcher->setAssets(assets);
        prefetcher->setPrefetchRange(lowerBound, upperBound);
        prefetcher->setActive(true);
        prefetchSettle();
    }
    void advance(Nanoseconds by) {
        clock->advance(by);
        prefetchSettle();
    }
};

TEST(GalleryThumbnailPrefetcherTest, TheWindowIsTheRangeCutToTheList) {
    struct Case {
        int count;
        std::optional<std::pair<int, int>> range; // none: the initial range
        int first;
        int last;
    };
    // Both bounds are cut to the list's length: 100 items with 90 to 114 give 90 to 100, and 10
    // items with 12 to 36 give the empty window at 10. The initial range runs from 8 to 32, so 5
    // items leave nothing and 40 items leave all 24 places.
    const std::vector<Case> cases = {
        {5, std::nullopt, 5, 5},   {40, std::nullopt, 8, 32}, {100, {{90, 114}}, 90, 100},
        {100, {{0, 24}}, 0, 24},   {10, {{10, 34}}, 10, 10}, {10, {{12, 36}}, 10, 10},
        {0, {{0, 24}}, 0, 0},      {30, {{6, 6}}, 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " assets");
        PrefetchRig rig;
        const ScreenshotSourceSet list = prefetchList(c.count);
        rig.prefetcher->setAssets(list);
        if (c.range) rig.prefetcher->setPrefetchRange(c.range->first, c.range->second);
        std::vector<QString> expected;
        for (int i = c.first; i < c.last; ++i) expected.push_back(list[std::size_t(i)].id());
        std::vector<QString> window;
        for (const auto& asset : rig.prefetcher->bufferedPrefetchWindow()) window.push_back(asset.id());
        EXPECT_EQ(window, expected);
        // The run's identity carries the same ids in the same order as the window, which is how a
        // changed window can be told from an unchanged one. Neither needs the prefetcher to be
        // active.
        EXPECT_EQ(rig.prefetcher->taskID().assetIDs, QStringList(expected.begin(), expected.end()));
    }
}

TEST(GalleryThumbnailPrefetcherTest, PixelSideFollowsTheBackingScale) {
    // The expected sides fit 420 times the scale with a floor of 448: 1.05 gives 441 and is raised
    // to 448, while 1.25 gives 525 and 2.0 gives 840.
    const std::vector<std::pair<double, int>> cases = {{0.5, 448}, {1.0, 448}, {1.05, 448}, {1.25, 525},
                                                       {1.5, 630}, {2.0, 840}, {3.0, 1260}};
    for (const auto& [scale, side] : cases) EXPECT_EQ(GalleryThumbnailPrefetcher::prefetchPixelSide(scale), side) << scale;
}

TEST(GalleryThumbnailPrefetcherTest, LoadsTheMissingPhotosFourAtATimeAfterTheDelay) {
    PrefetchRig rig;
    rig.cache.pictures.insert(QStringLiteral("photos://P1"), prefetchPicture(840));
    rig.cache.pictures.insert(QStringLiteral("photos://P3"), prefetchPicture(840));
    rig.cache.pictures.insert(QStringLiteral("photos://P5"), prefetchPicture(448)); // too small for 840
    rig.show(prefetchList(40), 0, 8);

    // Stops one millisecond short of the delay and then takes that last step, so both sides of the
    // boundary are checked.
    rig.advance(GalleryThumbnailPrefetcher::startDelay - 1ms);
    EXPECT_TRUE(rig.load.calls.empty());
    rig.advance(1ms);
    // P1 and P3 are cached at full size and skipped, whereas P5 counts as missing. That leaves six
    // to load, 0, 2, 4, 5, 6 and 7, of which the first four start.
    EXPECT_EQ(rig.load.requestedIDs(), prefetchPhotoIDs({0, 2, 4, 5}));
    for (const auto& call : rig.load.calls) EXPECT_EQ(call->size, QSizeF(840, 840));

    rig.load.finish(QStringLiteral("photos://P2"), ImageLoadResult::success(prefetchPicture(840)));
    EXPECT_EQ(rig.load.requestedIDs(), prefetchPhotoIDs({0, 2, 4, 5, 6}));
    // A failed load frees its place just as a successful one does, so P7 starts, but nothing is
    // stored for P0. Six loads therefore end in five stores.
    rig.load.finish(QStringLiteral("photos://P0"), ImageLoadResult::networkFailure());
    EXPECT_EQ(rig.load.requestedIDs(), prefetchPhotoIDs({0, 2, 4, 5, 6, 7}));
    for (int n : {4, 5, 6, 7}) {
        rig.load.finish(QStringLiteral("photos://P%1").arg(n), ImageLoadResult::success(prefetchPicture(840)));
    }
    EXPECT_EQ(rig.load.mostRunning, 4);
    EXPECT_FALSE(rig.cache.pictures.contains(QStringLiteral("photos://P0")));
    for (int n : {2, 4, 5, 6, 7}) EXPECT_EQ(rig.cache.pictures.value(QStringLiteral("photos://P%1").arg(n)).width(), 840);
    EXPECT_EQ(rig.cache.stores, 5);
    // Nothing is retried.
    rig.advance(1s);
    EXPECT_EQ(rig.load.calls.size(), 6u);
}

TEST(GalleryThumbnailPrefetcherTest, AFileAmongTheMissingMakesTheLoadsRunOneAfterAnother) {
    PrefetchRig rig;
    // Position 1 is a file, and that one file is enough to take the whole window of four from four
    // at a time down to one, the Photos items included.
    rig.show(prefetchList(10, {1}), 0, 4);
    rig.advance(GalleryThumbnailPrefetcher::startDelay);
    const std::vector<QString> order = {QStringLiteral("photos://P0"), prefetchFile(1).id(), QStringLiteral("photos://P2"),
                                        QStringLiteral("photos://P3")};
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Exactly one more call may exist at each turn: the next load must not be requested until
        // the one before it has been finished.
        ASSERT_EQ(rig.load.calls.size(), i + 1);
        EXPECT_EQ(rig.load.calls.back()->assetID, order[i]);
        rig.load.finish(order[i], ImageLoadResult::success(prefetchPicture(840)));
    }
    EXPECT_EQ(rig.load.mostRunning, 1);
    EXPECT_EQ(rig.cache.stores, 4);
}

TEST(GalleryThumbnailPrefetcherTest, AWindowAllInTheCacheLoadsNothing) {
    PrefetchRig rig;
    for (int n = 0; n < 4; ++n) rig.cache.pictures.insert(QStringLiteral("photos://P%1").arg(n), prefetchPicture(840));
    rig.show(prefetchList(10), 0, 4);
    rig.advance(1s);
    EXPECT_TRUE(rig.load.calls.empty());
}

TEST(GalleryThumbnailPrefetcherTest, NothingIsPrefetchedWithoutAWindowOffScreenOrWhenThumbnailsAreOff) {
    {
        PrefetchRig fewItems;
        fewItems.show(prefetchList(5), GalleryThumbnailPrefetcher::initialRangeLowerBound,
                      GalleryThumbnailPrefetcher::initialRangeUpperBound);
        fewItems.advance(1s);
        EXPECT_TRUE(fewItems.load.calls.empty());
        // No sleeper means that an empty window does not even start the delay, rather than waiting
        // and then finding nothing.
        EXPECT_EQ(fewItems.clock->sleeperCount(), 0u);
    }
    {
        PrefetchRig off(false);
        off.show(prefetchList(40), 0, 24);
        off.advance(1s);
        EXPECT_TRUE(off.load.calls.empty());
    }
    {
        PrefetchRig hidden;
        hidden.show(prefetchList(40), 0, 24);
        hidden.prefetcher->setActive(false);
        hidden.advance(1s);
        EXPECT_TRUE(hidden.load.calls.empty());
    }
}

TEST(GalleryThumbnailPrefetcherTest, AScrollWithinTheDelayCancelsTheRunBeforeItLoads) {
    PrefetchRig rig;
    rig.show(prefetchList(40), 0, 4);
    rig.advance(60ms);
    // Changing the window at 60 ms starts the delay afresh. At 120 ms in all the first run would
    // have loaded P0 to P3 had it lived on, and the new one has waited only 60 ms; at 180 ms the
    // new one is due.
    rig.prefetcher->setPrefetchRange(4, 8);
    prefetchSettle();
    rig.advance(60ms);
    EXPECT_TRUE(rig.load.calls.empty());
    rig.advance(60ms);
    EXPECT_EQ(rig.load.requestedIDs(), prefetchPhotoIDs({4, 5, 6, 7}));
    // The same window again is the same run.
    rig.prefetcher->setAssets(prefetchList(40));
    rig.prefetcher->setPrefetchRange(4, 8);
    prefetchSettle();
    // A restarted run would be asleep in its delay and would have cancelled the loads under way.
    // No sleeper and an uncancelled token show that the first run simply went on.
    EXPECT_EQ(rig.clock->sleeperCount(), 0u);
    EXPECT_FALSE(rig.load.calls.front()->token.isCancelled());
}

TEST(GalleryThumbnailPrefetcherTest, PausingCancelsTheRunAndKeepsWhatFinished) {
    PrefetchRig rig;
    rig.show(prefetchList(40), 0, 6);
    rig.advance(GalleryThumbnailPrefetcher::startDelay);
    ASSERT_EQ(rig.load.requestedIDs(), prefetchPhotoIDs({0, 1, 2, 3}));
    rig.load.finish(QStringLiteral("photos://P1"), ImageLoadResult::success(prefetchPicture(840)));
    // The fifth call is P4, which took the place P1 freed. P5 is still waiting when the pause
    // comes.
    ASSERT_EQ(rig.load.calls.size(), 5u);

    rig.prefetcher->setPaused(true);
    prefetchSettle();
    for (const auto& call : rig.load.calls) {
        if (call->assetID != QStringLiteral("photos://P1")) {
            EXPECT_TRUE(call->returned) << call->assetID.toStdString();
        }
    }
    rig.advance(1s);
    EXPECT_EQ(rig.load.calls.size(), 5u);
    EXPECT_EQ(rig.cache.pictures.keys(), QList<QString>{QStringLiteral("photos://P1")});

    rig.prefetcher->setPaused(false);
    prefetchSettle();
    rig.advance(GalleryThumbnailPrefetcher::startDelay);
    ASSERT_EQ(rig.load.calls.size(), 9u);
    const std::vector<QString> requested = rig.load.requestedIDs();
    const std::vector<QString> resumed(requested.begin() + 5, requested.end());
    // The new run starts from the cache: P1 is there and is skipped, while the four cancelled
    // loads are asked for again. P5 waits for a place once more, so the total is five calls plus
    // four.
    EXPECT_EQ(resumed, prefetchPhotoIDs({0, 2, 3, 4}));
}

TEST(GalleryThumbnailPrefetcherTest, ALoadThatEndsAfterTheCancellationIsDropped) {
    PrefetchRig rig;
    rig.load.ignoreCancellation = true; // the loads still bring their images
    rig.show(prefetchList(40), 0, 3);
    rig.advance(GalleryThumbnailPrefetcher::startDelay);
    ASSERT_EQ(rig.load.calls.size(), 3u);
    rig.prefetcher->setActive(false);
    prefetchSettle();
    EXPECT_TRUE(rig.load.calls[0]->token.isCancelled());
    // The image arrives only after the run was cancelled. The load itself returns normally, yet
    // its result must not reach the cache.
    rig.load.finish(QStringLiteral("photos://P0"), ImageLoadResult::success(prefetchPicture(840)));
    EXPECT_TRUE(rig.load.calls[0]->returned);
    EXPECT_EQ(rig.cache.stores, 0);
    EXPECT_EQ(rig.load.calls.size(), 3u);
}

class GalleryThumbnailPrefetcherFileTest : public glimmerdeck::test::TempRootTest {};

TEST_F(GalleryThumbnailPrefetcherFileTest, FilesAreDecodedOffTheMainThreadIntoTheCache) {
    ScreenshotSourceSet list;
    for (int n = 0; n < 3; ++n) {
        const QString file = path(QStringLiteral("shot-%1.png").arg(n));
        glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(1600, 1000), file);
        list.append(ScreenshotSource(library::CustomAsset(QUrl::fromLocalFile(file))));
    }
    // Declared before the load and the prefetcher, which reach it by pointer, so it is destroyed
    // after them.
    AsyncSemaphore decodeLimiter(library::ImageLoadingContext::decodePermits);
    const auto libraryLoad = GalleryThumbnailPrefetcher::libraryLoad(
        [&] { return library::ImageLoadingContext{.photos = nullptr, .thumbnailCache = nullptr, .decodeLimiter = &decodeLimiter}; });
    int running = 0;
    int mostRunning = 0;
    std::vector<QSizeF> sizes;
    auto clock = std::make_shared<VirtualClock>();
    PrefetchCache cache;
    GalleryThumbnailPrefetcher prefetcher({
        .thumbnails = cache.dependencies(),
        .load = [&](ScreenshotSource asset, QSizeF size, CancellationToken token) -> QCoro::Task<ImageLoadResult> {
            sizes.push_back(size);
            mostRunning = std::max(mostRunning, ++running);
            auto loading = libraryLoad(std::move(asset), size, std::move(token));
            ImageLoadResult result = co_await std::move(loading);
            --running;
            co_return result;
        },
        .clock = clock,
        .backingScale = [] { return 1.0; },
        .loadsThumbnailImages = true,
    });
    prefetcher.setAssets(list);
    prefetcher.setPrefetchRange(0, 24);
    prefetcher.setActive(true);
    prefetchSettle();
    clock->advance(GalleryThumbnailPrefetcher::startDelay);

    // Advancing the virtual clock ends only the delay. Decoding takes real time, so the test waits
    // for the pictures themselves and for the wrapped loads to have returned.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return cache.pictures.size() == 3 && running == 0; }));
    EXPECT_EQ(mostRunning, 1);
    EXPECT_EQ(sizes, std::vector<QSizeF>(3, QSizeF(448, 448)));
    for (const ScreenshotSource& asset : list) {
        const QImage image = cache.pictures.value(asset.id());
        EXPECT_NEAR(std::max(image.width(), image.height()), 448, 1) << asset.id().toStdString(); // fitted, rounded up
        // A 1600 x 1000 picture fitted to a longer side of 448 becomes 448 x 280. One pixel of
        // rounding shifts the ratio by less than 0.01, well within the tolerance.
        EXPECT_NEAR(double(image.width()) / image.height(), 1.6, 0.02);
        EXPECT_EQ(image.pixelColor(10, image.height() / 2), QColor(Qt::red));
    }
}

} // namespace
} // namespace glimmerdeck::ui::test
