/*
 * Checks that a warm-up closure, built for one target size, decodes a screenshot file and leaves
 * the fitted image in the shared thumbnail cache for a later lookup. The fixture installs a fresh
 * cache as the process-wide one before each test, so the closure and the assertions work on the
 * same object. An image that is already large enough stays as it is, and a source that can't be
 * decoded, or a missing cache, adds nothing.
 */
#include "app/LiveThumbnailWarmUp.h"

#include "app/LiveScreenshotThumbnailImageCache.h"
#include "library/CustomAsset.h"
#include "library/PhotosAsset.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace glimmerdeck::app {
namespace {

using library::ScreenshotSource;

class LiveThumbnailWarmUpTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        library::ScreenshotThumbnailImageCache::setShared(cache);
    }
    void TearDown() override {
        // The shared pointer is process-wide, so it is cleared to keep one test's cache from
        // reaching the next.
        library::ScreenshotThumbnailImageCache::setShared(nullptr);
        TempRootTest::TearDown();
    }
    ScreenshotSource file(const char* name, QSize size) const {
        const QString at = path(QString::fromLatin1(name));
        test::writeImage(test::twoToneImage(size.width(), size.height()), at);
        return library::CustomAsset(QUrl::fromLocalFile(at));
    }

    std::shared_ptr<LiveScreenshotThumbnailImageCache> cache = std::make_shared<LiveScreenshotThumbnailImageCache>();
};

TEST_F(LiveThumbnailWarmUpTest, AFileIsDecodedFittedIntoTheTargetAndKeptForItsCell) {
    const ScreenshotSource wide = file("wide.png", {1280, 800});
    liveThumbnailWarmUp(QSizeF(448, 448))(wide);
    const auto kept = cache->cachedImage(wide, QSizeF(448, 448));
    ASSERT_TRUE(kept);
    // The wider side sets the scale: 448 / 1280 = 0.35, and 800 * 0.35 = 280.
    EXPECT_EQ(kept->size(), QSize(448, 280));
    EXPECT_EQ(kept->pixelColor(10, 140), QColor(Qt::red));
    EXPECT_EQ(kept->pixelColor(437, 140), QColor(Qt::blue));
}

TEST_F(LiveThumbnailWarmUpTest, AnImageAlreadyKeptLargeEnoughStays) {
    const ScreenshotSource shot = file("kept.png", {900, 900});
    // Green stands apart from the file's own red and blue, so finding it later proves that the
    // file was not decoded over it.
    QImage marked(448, 448, QImage::Format_RGB32);
    marked.fill(Qt::green);
    cache->storeImage(marked, shot);
    liveThumbnailWarmUp(QSizeF(448, 448))(shot);
    const auto kept = cache->cachedImage(shot, std::nullopt);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->pixelColor(0, 0), QColor(Qt::green));

    // One that falls short of a denser screen's target is decoded at that size.
    liveThumbnailWarmUp(QSizeF(840, 840))(shot);
    const auto larger = cache->cachedImage(shot, QSizeF(840, 840));
    ASSERT_TRUE(larger);
    EXPECT_EQ(larger->size(), QSize(840, 840));
}

TEST_F(LiveThumbnailWarmUpTest, WhatIsNotAReadableFileIsLeftToItsCell) {
    const ScreenshotSource photo = library::PhotosAsset{QStringLiteral("P1"),
                                                        QDateTime::fromSecsSinceEpoch(1'710'000'000, QTimeZone::utc()), 1170, 2532};
    const QString broken = path(QStringLiteral("broken.png"));
    test::writeBytes(broken, QByteArrayLiteral("not an image"));
    const ScreenshotSource unreadable = library::CustomAsset(QUrl::fromLocalFile(broken));
    const auto warm = liveThumbnailWarmUp(QSizeF(448, 448));
    warm(photo);
    warm(unreadable);
    EXPECT_EQ(cache->storedCount(), 0);

    // Without a cache nothing is decoded for nothing.
    library::ScreenshotThumbnailImageCache::setShared(nullptr);
    // The closure was made while the cache was installed, so a count of zero also shows that it
    // looks up the shared cache when it runs.
    warm(file("uncached.png", {600, 400}));
    EXPECT_EQ(cache->storedCount(), 0);
}

} // namespace
} // namespace glimmerdeck::app
