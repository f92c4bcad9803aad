/*
 * Checks how image keys are formed and what the production load does with real files. The key
 * tests need no loading: they compare ids, revisions and rounded sizes. The load tests write files
 * into a temporary folder and run defaultLoad() directly, blocking until it ends. The last test
 * puts that load behind a coordinator, so that decoding, scaling, delivery and cost are seen
 * working together.
 */
#include "ui/images/DetailImageCoordinator.h"
#include "ui/images/ImageKey.h"

#include "core/AsyncKit.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "ui/images/DetailImageRig.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace glimmerdeck::ui::rigs {
namespace {

using glimmerdeck::test::waitUntil;

TEST(ImageKeyTest, NamesTheScreenshotItsRevisionAndTheRoundedUpSize) {
    const auto whole = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    // Half a second after the whole one, to show that the revision keeps fractions:
    // 1,700,000,000,500 ms becomes "1700000000.5".
    const auto fraction = QDateTime::fromMSecsSinceEpoch(1'700'000'000'500, QTimeZone::utc());
    const QString path = QStringLiteral("/screenshots/a.png");
    const QUrl url = QUrl::fromLocalFile(path);
    struct Case {
        ScreenshotSource asset;
        QSizeF size;
        QString assetID;
        QString revision;
        std::int64_t width;
        std::int64_t height;
    };
    // Sizes are rounded up on each side: 1400.2 gives 1401, 1399.9 gives 1400, and −0.5 gives 0. A
    // file's revision is its byte count and its time in seconds, with −1 for whichever is unknown;
    // a Photos item's revision also holds its pixel size.
    const std::vector<Case> cases{
        {photosItem(QStringLiteral("ABC")), detailSize, QStringLiteral("photos://ABC"), QStringLiteral("1710000000_2880x1800"),
         1400, 1400},
        {library::CustomAsset(path, url, std::nullopt, 4096, fraction), QSizeF(1400.2, 1399.9), path,
         QStringLiteral("4096|1700000000.5"), 1401, 1400},
        {library::CustomAsset(path, url, std::nullopt, 4096, whole), QSizeF(0.5, -0.5), path,
         QStringLiteral("4096|1700000000.0"), 1, 0},
        {library::CustomAsset(path, url, std::nullopt, std::nullopt, std::nullopt), detailSize, path,
         QStringLiteral("-1|-1.0"), 1400, 1400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revision.toStdString());
        const auto key = ImageKey::make(c.asset, c.size);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->assetID(), c.assetID);
        EXPECT_EQ(key->revision(), c.revision);
        EXPECT_EQ(key->width(), c.width);
        EXPECT_EQ(key->height(), c.height);
    }

    // A file that changes size or time is another key; so is another size.
    const ScreenshotSource before = library::CustomAsset(path, url, std::nullopt, 4096, whole);
    const ScreenshotSource resized = library::CustomAsset(path, url, std::nullopt, 4097, whole);
    const ScreenshotSource touched = library::CustomAsset(path, url, std::nullopt, 4096, fraction);
    EXPECT_NE(ImageKey::make(before, detailSize), ImageKey::make(resized, detailSize));
    EXPECT_NE(ImageKey::make(before, detailSize), ImageKey::make(touched, detailSize));
    EXPECT_NE(ImageKey::make(before, detailSize), ImageKey::make(before, QSizeF(1400, 1401)));
    // 1399.5 rounds up to 1400, so both sizes share one key and can share one load.
    EXPECT_EQ(ImageKey::make(before, detailSize), ImageKey::make(before, QSizeF(1399.5, 1400)));

    // Sizes that cannot form a key.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Width and height are 64-bit integers, whose limit is about 9.22e18. 9.3e18 lies beyond it on
    // either side of zero, and NaN and infinity have no integer value.
    for (const QSizeF size : {QSizeF(nan, 10), QSizeF(10, infinity), QSizeF(9.3e18, 10), QSizeF(10, -9.3e18)}) {
        EXPECT_FALSE(ImageKey::make(before, size)) << size.width() << "x" << size.height();
    }
    // 9.2e18 is just inside the limit, so a huge size is accepted as long as it can be
    // represented.
    EXPECT_TRUE(ImageKey::make(before, QSizeF(9.2e18, 10)));
}

class DetailImageDefaultLoadTest : public glimmerdeck::test::TempRootTest {
protected:
    // An 8000 × 6000 PNG, dark on the left and light on the right, so orientation reads back.
    QString largeScreenshot() {
        QImage image(8000, 6000, QImage::Format_Grayscale8);
        image.fill(Qt::black);
        // The painter is a temporary and is destroyed at the end of this statement, so painting is
        // finished before the image is written.
        QPainter(&image).fillRect(4000, 0, 4000, 6000, Qt::white);
        const QString file = path(QStringLiteral("large.png"));
        glimmerdeck::test::writeImage(image, file);
        return file;
    }

    // Calls the production load without a coordinator and blocks until it ends, so the tests can
    // check its result like that of a plain function.
    static std::optional<QImage> load(const ScreenshotSource& asset, QSizeF size, CancellationToken token = {}) {
        return blockingWait(DetailImageCoordinator::defaultLoad(asset, size, true, nullptr, std::move(token)));
    }
};

TEST_F(DetailImageDefaultLoadTest, ALargeScreenshotIsScaledDownToFitAndRedrawnIn8BitRGB) {
    const ScreenshotSource shot = library::CustomAsset(QUrl::fromLocalFile(largeScreenshot()));
    struct Case {
        QSizeF target;
        QSize expected;
    };
    // Below 64 a side the file loader still hands 64; the result is scaled down to what was asked.
    for (const Case& c : {Case{detailSize, QSize(1400, 1050)}, Case{QSizeF(40, 40), QSize(40, 30)},
                          Case{QSizeF(10, 60), QSize(60, 45)}}) {
        SCOPED_TRACE(c.target.width());
        const auto image = load(shot, c.target);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), c.expected);
        EXPECT_EQ(image->format(), QImage::Format_RGBA8888_Premultiplied);
        // Samples lie a little inside each edge on the middle row, well away from the boundary
        // between dark and light. The margins of 40 and 215 leave room for small shifts from
        // scaling and colour conversion.
        EXPECT_LT(qGray(image->pixel(2, image->height() / 2)), 40);
        EXPECT_GT(qGray(image->pixel(image->width() - 3, image->height() / 2)), 215);
    }

    CancellationSource cancelled;
    cancelled.cancel();
    // The file is readable, so the missing image can only come from the token, which was cancelled
    // before the load began.
    EXPECT_FALSE(load(shot, detailSize, cancelled.token()));
}

TEST_F(DetailImageDefaultLoadTest, FilesThatAreMissingOrNotImagesYieldNothing) {
    // The name ends in .png but the content is text, so the load must go by the bytes and not by
    // the extension.
    const QString text = path(QStringLiteral("notes.png"));
    glimmerdeck::test::writeBytes(text, "not an image at all");
    EXPECT_FALSE(load(library::CustomAsset(QUrl::fromLocalFile(text)), detailSize));
    const QString missing = path(QStringLiteral("missing.png"));
    EXPECT_FALSE(load(library::CustomAsset(missing, QUrl::fromLocalFile(missing), std::nullopt, 10, std::nullopt), detailSize));
}

TEST_F(DetailImageDefaultLoadTest, TheCoordinatorKeepsTheScaledImageOfAVisibleFile) {
    DetailImageCoordinator::Configuration configuration;
    configuration.observesSystemEvents = false;
    // This clock is never advanced, so a slow decode cannot run into the coordinator's time limit.
    configuration.clock = std::make_shared<VirtualClock>();
    auto coordinator = std::make_unique<DetailImageCoordinator>(std::move(configuration));
    const ScreenshotSource shot = library::CustomAsset(QUrl::fromLocalFile(largeScreenshot()));

    // Asked before the file is visible, so the picture is delivered and not kept. Becoming visible
    // below takes a second load.
    const auto caller = ask(*coordinator, shot);
    ASSERT_TRUE(waitUntil([&] { return caller->done(); }));
    ASSERT_TRUE(caller->image);
    EXPECT_EQ(caller->image->size(), QSize(1400, 1050));

    coordinator->updateVisibleAssets({shot}, detailSize);
    ASSERT_TRUE(waitUntil([&] { return coordinator->cachedImage(shot, detailSize).has_value(); }));
    EXPECT_EQ(coordinator->snapshot().retainedBytes, DetailImageCoordinator::imageCost(*coordinator->cachedImage(shot, detailSize)));
    // 1400 pixels at 4 bytes over 1050 rows make 5,880,000 bytes. The actual image is counted
    // here, not the size asked for.
    EXPECT_EQ(coordinator->snapshot().retainedBytes, 1400 * 4 * 1050);
    coordinator.reset();
    // Background work may outlast the coordinator; it is drained here, before the fixture takes
    // down the folder holding the file.
    glimmerdeck::test::drainBackgroundWork();
}

} // namespace
} // namespace glimmerdeck::ui::rigs
