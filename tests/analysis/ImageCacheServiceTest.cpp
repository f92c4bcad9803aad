#include "LogCapture.h"
#include "analysis/ImageCacheService.h"
#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

using namespace glimmerdeck;
using library::CustomAsset;
using library::ScreenshotSource;
using namespace std::chrono_literals;

namespace {

class ImageCacheServiceTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<test::LogCapture>(root());
        cache = std::make_unique<ImageCacheService>(clock);
    }
    void TearDown() override {
        cache.reset();
        logs.reset();
        TempRootTest::TearDown();
    }

    ScreenshotSource imageFile(const QString& name, QSize size = {1600, 900}) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(20, 120, 200));
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, "PNG"));
        return ScreenshotSource(CustomAsset(QUrl::fromLocalFile(file)));
    }
    static QImage tiny() {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::black);
        return image;
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<test::LogCapture> logs;
    std::unique_ptr<ImageCacheService> cache;
};

} // namespace

TEST_F(ImageCacheServiceTest, LoadsAThumbnailOnceAndServesItUntilItExpires) {
    const auto source = imageFile(QStringLiteral("a.png"));
    const auto first = blockingWait(cache->image(source));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), QSize(1200, 675));
    EXPECT_EQ(logs->messages(SystemLogType::debug, QStringLiteral("ImageCache: Loaded and cached image for ")).size(), 1);

    clock->advance(30s); // an age of exactly the time to live is still valid
    const auto second = blockingWait(cache->image(source));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->cacheKey(), first->cacheKey());
    EXPECT_EQ(logs->messages(SystemLogType::debug, QStringLiteral("ImageCache: Cache hit for ")).size(), 1);

    clock->advance(1ns);
    const auto third = blockingWait(cache->image(source));
    ASSERT_TRUE(third.has_value());
    EXPECT_NE(third->cacheKey(), first->cacheKey());
    EXPECT_EQ(logs->messages(SystemLogType::debug, QStringLiteral("ImageCache: Loaded and cached image for ")).size(), 2);
    EXPECT_EQ(cache->count(), 1);
}

TEST_F(ImageCacheServiceTest, AGivenTimeToLiveApplies) {
    const auto source = imageFile(QStringLiteral("a.png"));
    const auto first = blockingWait(cache->image(source, 5.0));
    clock->advance(6s);
    const auto second = blockingWait(cache->image(source, 5.0));
    ASSERT_TRUE(first && second);
    EXPECT_NE(second->cacheKey(), first->cacheKey());
}

TEST_F(ImageCacheServiceTest, TheEleventhImageEvictsTheFirstStoredEvenWhenJustRead) {
    QList<ScreenshotSource> sources;
    for (int i = 0; i < 11; ++i) sources << imageFile(QStringLiteral("%1.png").arg(i), {64, 48});
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(blockingWait(cache->image(sources[i])).has_value());
        clock->advance(1s);
    }
    ASSERT_TRUE(blockingWait(cache->image(sources[0])).has_value()); // a hit does not refresh
    ASSERT_TRUE(blockingWait(cache->image(sources[10])).has_value());
    EXPECT_EQ(cache->count(), 10);
    EXPECT_EQ(cache->insertionOrder().first(), sources[1].id());
    EXPECT_EQ(cache->insertionOrder().last(), sources[10].id());
    EXPECT_FALSE(cache->insertionOrder().contains(sources[0].id()));
    EXPECT_EQ(logs->messages(SystemLogType::debug, QStringLiteral("ImageCache: Evicted oldest entry ")).size(), 1);
}

TEST_F(ImageCacheServiceTest, StoringAKeyAgainMovesItToTheEnd) {
    cache->store(tiny(), QStringLiteral("a"));
    cache->store(tiny(), QStringLiteral("b"));
    cache->store(tiny(), QStringLiteral("a"));
    EXPECT_EQ(cache->insertionOrder(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(cache->count(), 2);
}

TEST_F(ImageCacheServiceTest, ExpiredEntriesArePrunedBeforeEviction) {
    cache->store(tiny(), QStringLiteral("short"), 5.0);
    for (int i = 0; i < 9; ++i) cache->store(tiny(), QStringLiteral("k%1").arg(i));
    clock->advance(6s);
    cache->store(tiny(), QStringLiteral("new"));
    EXPECT_EQ(cache->count(), 10);
    EXPECT_FALSE(cache->insertionOrder().contains(QStringLiteral("short")));
    EXPECT_EQ(cache->insertionOrder().first(), QStringLiteral("k0"));
    EXPECT_EQ(logs->messages(SystemLogType::debug, QStringLiteral("ImageCache: Pruned 1 expired entries")).size(), 1);
    EXPECT_TRUE(logs->messages(SystemLogType::debug, QStringLiteral("ImageCache: Evicted")).isEmpty());

    cache->removeImage(QStringLiteral("k3"));
    EXPECT_EQ(cache->count(), 9);
    EXPECT_FALSE(cache->insertionOrder().contains(QStringLiteral("k3")));
}

TEST_F(ImageCacheServiceTest, AFailedLoadLeavesNoEntryAndWarnsEachTime) {
    const ScreenshotSource missing(CustomAsset(QUrl::fromLocalFile(path(QStringLiteral("missing.png")))));
    EXPECT_FALSE(blockingWait(cache->image(missing)).has_value());
    EXPECT_FALSE(blockingWait(cache->image(missing)).has_value());
    EXPECT_EQ(cache->count(), 0);
    EXPECT_EQ(logs->messages(SystemLogType::error, QStringLiteral("ImageCache: Failed to load image for ")).size(), 2);
}

TEST_F(ImageCacheServiceTest, ClearingReportsTheNumberOfEntries) {
    cache->clearCache();
    EXPECT_EQ(logs->messages(SystemLogType::debug, QStringLiteral("ImageCache: Cleared 0 cached images")).size(), 1);
    cache->store(tiny(), QStringLiteral("a"));
    cache->store(tiny(), QStringLiteral("b"));
    cache->clearCache();
    EXPECT_EQ(cache->count(), 0);
    EXPECT_TRUE(cache->insertionOrder().isEmpty());
    EXPECT_EQ(logs->messages(SystemLogType::debug, QStringLiteral("ImageCache: Cleared 2 cached images")).size(), 1);
}
