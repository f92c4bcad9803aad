/*
 * Checks a thumbnail cache that holds one image per screenshot id, tied to the revision it was
 * stored for. The tests store plain coloured images for made-up screenshots, look them up with or
 * without a target size, and compare the entry count and byte cost with numbers worked out by
 * hand. Lookups matter beyond their answer: a hit makes an entry the most recently used, so the
 * order of lookups and stores decides what is evicted next. The last test runs stores, lookups and
 * removals from several threads and then compares the totals with what can still be found.
 */
#include "app/LiveScreenshotThumbnailImageCache.h"

#include "library/CustomAsset.h"
#include "library/ScreenshotSource.h"
#include "support/FakeMemoryPressureSource.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <random>
#include <thread>
#include <vector>

namespace glimmerdeck::app {
namespace {

using library::CustomAsset;
using library::ScreenshotSource;
using platform::MemoryPressureEvent;
using ThumbCache = LiveScreenshotThumbnailImageCache;

// A file screenshot that is never read: its revision comes from `fileSize`.
ScreenshotSource thumbShot(int number, qint64 fileSize = 1000) {
    // The path serves as the id, so the same number with another `fileSize` is the same screenshot
    // in another revision: thumbShot(5, 1000) and thumbShot(5, 1001) compete for one entry.
    const QString path = QStringLiteral("/shots/Screenshot %1.png").arg(number);
    return ScreenshotSource(CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, fileSize, std::nullopt));
}

QImage thumbImage(int width, int height, QRgb colour = qRgb(10, 20, 30)) {
    // ARGB32 takes 4 bytes a pixel with no row padding, which is why the costs below are written
    // as width * 4 * height.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(LiveScreenshotThumbnailImageCache, AnImageAnswersATargetWhenOneOfItsSidesCoversIt) {
    struct Case {
        QSize cached;
        std::optional<QSizeF> target;
        bool answers;
    };
    // A hit needs cached width >= target width or cached height >= target height. For 100x400, a
    // 300x400 target hits by its height, while 300x500 misses on both sides. Targets are compared
    // with their fractions: 400 does not cover 400.5, and 100 does not cover 100.2.
    const Case cases[] = {
        {{1, 1}, std::nullopt, true},
        {{1, 1}, QSizeF(0.4, 0.4), true},
        {{1, 1}, QSizeF(0, 0), true},
        {{1, 1}, QSizeF(1.01, 1.01), false},
        {{100, 400}, QSizeF(300, 300), true},
        {{100, 400}, QSizeF(300, 500), false},
        {{100, 400}, QSizeF(300, 400), true},
        {{100, 400}, QSizeF(300, 400.5), false},
        {{100, 400}, QSizeF(99.2, 900), true},
        {{100, 400}, QSizeF(100.2, 900), false},
    };
    for (const Case& c : cases) {
        // A new cache for each case, so an image kept from an earlier one can't answer.
        ThumbCache cache;
        cache.storeImage(thumbImage(c.cached.width(), c.cached.height()), thumbShot(1));
        const auto hit = cache.cachedImage(thumbShot(1), c.target);
        const std::string label = QStringLiteral("%1x%2 for %3")
                                      .arg(c.cached.width())
                                      .arg(c.cached.height())
                                      .arg(c.target ? QStringLiteral("%1x%2").arg(c.target->width()).arg(c.target->height())
                                                    : QStringLiteral("no size"))
                                      .toStdString();
        ASSERT_EQ(hit.has_value(), c.answers) << label;
        if (hit) {
            EXPECT_EQ(hit->size(), c.cached) << label;
        }
    }
}

TEST(LiveScreenshotThumbnailImageCache, AnEntryIsReplacedOnlyByALongerEdgeOfTheSameRevision) {
    ThumbCache cache;
    EXPECT_FALSE(cache.cachedImage(thumbShot(1), std::nullopt)) << "nothing stored yet";
    cache.storeImage(thumbImage(200, 100), thumbShot(1));
    cache.storeImage(thumbImage(150, 150), thumbShot(1));
    // The longer edge decides, not the area: 150x150 has 22,500 pixels against 20,000 for 200x100
    // and still does not replace it.
    EXPECT_EQ(cache.cachedImage(thumbShot(1), std::nullopt)->size(), QSize(200, 100)) << "150 is shorter than 200";
    cache.storeImage(thumbImage(100, 200), thumbShot(1));
    EXPECT_EQ(cache.cachedImage(thumbShot(1), std::nullopt)->size(), QSize(200, 100)) << "an equal edge keeps the cached one";
    cache.storeImage(thumbImage(400, 100), thumbShot(1));
    EXPECT_EQ(cache.cachedImage(thumbShot(1), std::nullopt)->size(), QSize(400, 100));
    EXPECT_EQ(cache.storedCount(), 1);
    // Only the last image counts, 160,000 bytes; the 80,000 of the replaced 200x100 image must
    // have been taken off.
    EXPECT_EQ(cache.storedCost(), 400 * 4 * 100);
    cache.storeImage(QImage(), thumbShot(2));
    EXPECT_EQ(cache.storedCount(), 1) << "an empty image is not cached";
}

class LiveScreenshotThumbnailImageCacheFiles : public test::TempRootTest {};

TEST_F(LiveScreenshotThumbnailImageCacheFiles, AFileEditedInPlaceNeverGetsItsOldPicture) {
    const QString file = path(QStringLiteral("edited.png"));
    test::writeImage(test::twoToneImage(300, 200), file);
    // Built before the file is rewritten, since this object has to keep the revision of the old
    // content for the comparisons below.
    const ScreenshotSource before(CustomAsset(QUrl::fromLocalFile(file)));
    ThumbCache cache;
    cache.storeImage(thumbImage(300, 200, qRgb(255, 0, 0)), before);

    test::writeImage(test::twoToneImage(640, 480, Qt::green, Qt::yellow), file);
    const ScreenshotSource after(CustomAsset(QUrl::fromLocalFile(file)));
    // Both conditions are needed for the test to mean anything: the same id makes the two share an
    // entry, and the differing revisions are what the cache has to notice.
    ASSERT_EQ(after.id(), before.id());
    ASSERT_NE(after.revision(), before.revision());
    EXPECT_FALSE(cache.cachedImage(after, std::nullopt)) << "the entry is for the file's old content";
    EXPECT_FALSE(cache.cachedImage(after, QSizeF(10, 10)));

    // The edited file's thumbnail replaces the old one even though it is smaller.
    cache.storeImage(thumbImage(120, 90, qRgb(0, 255, 0)), after);
    const auto hit = cache.cachedImage(after, std::nullopt);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->pixel(0, 0), qRgb(0, 255, 0));
    // Storing for the new revision dropped the old picture although its edge of 300 beats 120. The
    // longer-edge rule holds only within one revision.
    EXPECT_FALSE(cache.cachedImage(before, std::nullopt)) << "one entry per screenshot";
    EXPECT_EQ(cache.storedCount(), 1);
    EXPECT_EQ(cache.storedCost(), 120 * 4 * 90);
}

TEST(LiveScreenshotThumbnailImageCache, AtMostThreeHundredEntriesStayAndTheLeastRecentlyUsedGoesFirst) {
    ThumbCache cache;
    for (int n = 0; n < ThumbCache::countLimit; ++n) cache.storeImage(thumbImage(16, 16), thumbShot(n));
    EXPECT_EQ(cache.storedCount(), ThumbCache::countLimit);
    // A hit moves shot 0 to the recently used end, which leaves shot 1 as the next to go.
    ASSERT_TRUE(cache.cachedImage(thumbShot(0), QSizeF(16, 16))) << "touches the oldest entry";

    cache.storeImage(thumbImage(16, 16), thumbShot(ThumbCache::countLimit));
    EXPECT_EQ(cache.storedCount(), ThumbCache::countLimit);
    EXPECT_FALSE(cache.cachedImage(thumbShot(1), std::nullopt)) << "the least recently used";
    EXPECT_TRUE(cache.cachedImage(thumbShot(0), std::nullopt)) << "used recently";

    // A lookup that misses on size does not count as a use.
    ASSERT_FALSE(cache.cachedImage(thumbShot(2), QSizeF(17, 17)));
    // Shot 2 is the oldest entry by now. Had the failed 17x17 lookup counted as a use, shot 3
    // would be evicted here instead.
    cache.storeImage(thumbImage(16, 16), thumbShot(ThumbCache::countLimit + 1));
    EXPECT_FALSE(cache.cachedImage(thumbShot(2), std::nullopt));
    // Shot 3 is the oldest survivor and the others are the newest, so both ends of the order are
    // checked.
    for (int n : {3, ThumbCache::countLimit - 1, ThumbCache::countLimit, ThumbCache::countLimit + 1}) {
        EXPECT_TRUE(cache.cachedImage(thumbShot(n), std::nullopt)) << n;
    }
    EXPECT_EQ(cache.storedCost(), std::int64_t(ThumbCache::countLimit) * 16 * 4 * 16);
}

TEST(LiveScreenshotThumbnailImageCache, TheBitmapBytesStayWithinTheirBound) {
    // 2048 x 2048 ARGB: 16 MiB each, so eight fill the bound exactly.
    const QImage big(2048, 2048, QImage::Format_ARGB32);
    // 2048 * 4 * 2048 = 16,777,216 bytes. The bound has to be a whole multiple of this, or the
    // cache could not be filled to exactly `costLimit` below.
    const std::int64_t bigCost = std::int64_t(big.bytesPerLine()) * big.height();
    ASSERT_EQ(ThumbCache::costLimit % bigCost, 0);
    const int fitting = int(ThumbCache::costLimit / bigCost);
    ThumbCache cache;
    // Each entry is charged its full bitmap size, even though copies of a QImage share one pixel
    // buffer.
    for (int n = 0; n < fitting; ++n) cache.storeImage(big, thumbShot(n));
    EXPECT_EQ(cache.storedCount(), fitting) << "the bound itself is allowed";
    EXPECT_EQ(cache.storedCost(), ThumbCache::costLimit);
    ASSERT_TRUE(cache.cachedImage(thumbShot(0), std::nullopt));

    // The 256 bytes of an 8x8 image push the full cache over its bound, so shot 1, the least
    // recently used since the lookup above, has to go. Eight entries less one plus one leaves
    // eight.
    cache.storeImage(thumbImage(8, 8), thumbShot(100));
    EXPECT_EQ(cache.storedCount(), fitting) << "one big entry made room for the small one";
    EXPECT_TRUE(cache.cachedImage(thumbShot(0), std::nullopt)) << "used recently";
    EXPECT_FALSE(cache.cachedImage(thumbShot(1), std::nullopt));
    EXPECT_EQ(cache.storedCost(), ThumbCache::costLimit - bigCost + 8 * 4 * 8);

    // One image above the whole bound is not cached and leaves the others.
    const QImage huge(8193, 4096, QImage::Format_ARGB32);
    // One column more than 8192x4096, which would fit exactly: 8193 * 4 * 4096 is 16,384 bytes
    // above the bound. Such an image has to be refused before anything is evicted for it, since no
    // eviction could make it fit.
    ASSERT_GT(std::int64_t(huge.bytesPerLine()) * huge.height(), ThumbCache::costLimit);
    cache.storeImage(huge, thumbShot(200));
    EXPECT_FALSE(cache.cachedImage(thumbShot(200), std::nullopt));
    EXPECT_EQ(cache.storedCount(), fitting);
    EXPECT_LE(cache.storedCost(), ThumbCache::costLimit);
}

TEST(LiveScreenshotThumbnailImageCache, RemovingDropsEntriesAndTheirCount) {
    ThumbCache cache;
    for (int n = 0; n < 3; ++n) cache.storeImage(thumbImage(10, 10), thumbShot(n));
    cache.removeImage(thumbShot(1).id());
    EXPECT_FALSE(cache.cachedImage(thumbShot(1), std::nullopt));
    EXPECT_EQ(cache.storedCount(), 2);
    // Removing an id that has no entry must leave the count and the cost alone.
    cache.removeImage(QStringLiteral("/shots/unknown.png"));
    EXPECT_EQ(cache.storedCount(), 2);
    EXPECT_EQ(cache.storedCost(), 2 * 10 * 4 * 10);

    cache.removeAll();
    EXPECT_EQ(cache.storedCount(), 0);
    EXPECT_EQ(cache.storedCost(), 0);
    for (int n = 0; n < 3; ++n) EXPECT_FALSE(cache.cachedImage(thumbShot(n), std::nullopt)) << n;
    cache.storeImage(thumbImage(10, 10), thumbShot(0));
    EXPECT_TRUE(cache.cachedImage(thumbShot(0), std::nullopt)) << "still usable after emptying";
    EXPECT_EQ(cache.storedCount(), 1);
}

TEST(LiveScreenshotThumbnailImageCache, MemoryPressureTrimsTheLeastRecentlyUsedHalfOrEverything) {
    auto owned = std::make_unique<test::FakeMemoryPressureSource>();
    // The reference is taken before the pointer is moved into the cache. It stays usable because
    // the cache, which now owns the source, lives to the end of the test.
    test::FakeMemoryPressureSource& pressure = *owned;
    ThumbCache cache(std::move(owned));
    ASSERT_TRUE(pressure.isStarted());
    for (int n = 0; n < 10; ++n) cache.storeImage(thumbImage(10, 10), thumbShot(n));
    // These hits make the order, oldest first, 3 4 5 6 7 8 9 0 1 2. The warning below drops the
    // first five of it.
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(cache.cachedImage(thumbShot(n), std::nullopt));

    pressure.deliver(MemoryPressureEvent::normal);
    EXPECT_EQ(cache.storedCount(), 10) << "normal pressure changes nothing";

    pressure.deliver(MemoryPressureEvent::warning);
    EXPECT_EQ(cache.storedCount(), 5);
    for (int n : {0, 1, 2, 8, 9}) EXPECT_TRUE(cache.cachedImage(thumbShot(n), std::nullopt)) << n;
    for (int n : {3, 4, 5, 6, 7}) EXPECT_FALSE(cache.cachedImage(thumbShot(n), std::nullopt)) << n;
    EXPECT_EQ(cache.storedCost(), 5 * 10 * 4 * 10);

    // Half of five is rounded down for what stays: two entries are left.
    pressure.deliver(MemoryPressureEvent::warning);
    EXPECT_EQ(cache.storedCount(), 2) << "a repeated warning halves again";

    pressure.deliver(MemoryPressureEvent::critical);
    EXPECT_EQ(cache.storedCount(), 0);
    EXPECT_EQ(cache.storedCost(), 0);
}

// Pixel (0, 0) names the screenshot and revision an image was stored for.
QRgb thumbMark(int number, int revision) { return qRgb(number % 256, number / 256, revision); }

// Eight threads work on the same 400 ids in two revisions each. Every stored image is filled with
// the mark of its number and revision, so a hit shows by itself whether it belongs to the
// screenshot asked for; number 399 in revision 1 gives qRgb(143, 1, 1).
TEST(LiveScreenshotThumbnailImageCache, ThreadsSharingScreenshotsOnlyEverSeeTheirOwnRevisionsPicture) {
    constexpr int threads = 8;
    constexpr int iterations = 4000;
    constexpr int screenshots = 400; // beyond the count bound, so eviction runs in parallel too
    constexpr int revisions = 2;
    ThumbCache cache;
    std::latch start(threads);
    std::atomic<int> wrongPictures = 0;
    std::atomic<int> smallerThanAsked = 0;
    std::atomic<int> hits = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Seeded with the thread's index, so each thread repeats its own sequence of
            // operations in every run; only the interleaving varies.
            std::mt19937 random(t);
            // Holds each thread until all have been created, so that they really overlap.
            start.arrive_and_wait();
            for (int i = 0; i < iterations; ++i) {
                const int number = int(random() % screenshots);
                const int revision = int(random() % revisions);
                const ScreenshotSource asset = thumbShot(number, 1000 + revision);
                // Out of 16 draws, one removes, one clears, five store and nine look up. Clearing
                // is left to thread 0, or the cache would be emptied too often for many hits.
                switch (random() % 16) {
                case 0: cache.removeImage(asset.id()); break;
                case 1:
                    if (t == 0) cache.removeAll();
                    break;
                case 2:
                case 3:
                case 4:
                case 5:
                case 6: {
                    const int side = 8 + int(random() % 40);
                    cache.storeImage(thumbImage(side, 8 + int(random() % 40), thumbMark(number, revision)), asset);
                    break;
                }
                default: {
                    const int asked = 8 + int(random() % 40);
                    const auto hit = cache.cachedImage(asset, QSizeF(asked, asked));
                    // Leaves the switch, not the loop: a miss is normal here, as the entry may
                    // have been evicted, removed, too small or of the other revision.
                    if (!hit) break;
                    ++hits;
                    if (hit->pixel(0, 0) != thumbMark(number, revision)) ++wrongPictures;
                    // Only an image short on both sides breaks the size rule; one covering side is
                    // enough for a hit.
                    if (hit->width() < asked && hit->height() < asked) ++smallerThanAsked;
                }
                }
            }
        });
    }
    // The totals are compared only after all workers have ended, since a store in between would
    // change them.
    for (std::thread& worker : workers) worker.join();
    EXPECT_GT(hits.load(), 0) << "the threads did share entries";
    EXPECT_EQ(wrongPictures.load(), 0);
    EXPECT_EQ(smallerThanAsked.load(), 0);

    // The count and the cost agree with what the lookups find.
    int found = 0;
    std::int64_t cost = 0;
    for (int number = 0; number < screenshots; ++number) {
        int revisionsFound = 0;
        for (int revision = 0; revision < revisions; ++revision) {
            // Without a target size, any image of the right revision answers, so these lookups
            // find every entry that is held. An entry counted but no longer reachable, or a cost
            // not taken off on removal, shows up as a difference below.
            const auto hit = cache.cachedImage(thumbShot(number, 1000 + revision), std::nullopt);
            if (!hit) continue;
            ++revisionsFound;
            EXPECT_EQ(hit->pixel(0, 0), thumbMark(number, revision));
            cost += std::int64_t(hit->bytesPerLine()) * hit->height();
        }
        EXPECT_LE(revisionsFound, 1) << "one entry per screenshot";
        found += revisionsFound;
    }
    EXPECT_EQ(found, cache.storedCount());
    EXPECT_LE(found, ThumbCache::countLimit);
    EXPECT_EQ(cost, cache.storedCost());
}

} // namespace
} // namespace glimmerdeck::app
