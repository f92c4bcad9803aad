/*
 * Checks the 64-bit perceptual hash of an image and the cache in front of it. The hash reduces the
 * image to 9 × 8 grey cells and sets a bit wherever a cell is brighter than its right neighbour,
 * giving eight bits for each of eight rows and 16 hex digits in all. The cache keeps one hash per
 * asset together with its revision, and is cleared as a whole when a new asset arrives at the
 * limit.
 */
#include "core/AsyncKit.h"
#include "library/PerceptualHashService.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::library;

namespace {

// Grey ramp across every row: brightening (or darkening) from left to right.
QImage ramp(int width, int height, bool brightening) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The last column reaches exactly 255; a width of 1 is handled apart because width - 1
            // would divide by zero.
            const int v = width == 1 ? 0 : x * 255 / (width - 1);
            const int g = brightening ? v : 255 - v;
            image.setPixel(x, y, qRgb(g, g, g));
        }
    }
    return image;
}

QImage flat(int width, int height, QColor color, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    image.fill(color);
    return image;
}

} // namespace

TEST(PerceptualHash, KnownImages) {
    struct Case {
        const char* name;
        QImage image;
        const char* hash;
    };
    // At 9 × 8 each pixel is one cell: even columns bright, odd ones dark, so bits 0, 2, 4, 6 of each row.
    QImage stripes(9, 8, QImage::Format_RGB32);
    // White at columns 0, 2, 4 and 6 is brighter than the black to its right, which sets bits 0,
    // 2, 4 and 6: binary 01010101, or 55 for each row.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 9; ++x) stripes.setPixel(x, y, x % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    // Only the top row darkens to the right.
    QImage topRow = flat(9, 8, Qt::black);
    // The row falls from 255 to 95 in steps of 20, so all eight of its comparisons set a bit. The
    // result ends in ff, which makes the top row the lowest byte.
    for (int x = 0; x < 9; ++x) topRow.setPixel(x, 0, qRgb(255 - 20 * x, 255 - 20 * x, 255 - 20 * x));
    // Equal neighbours set no bit, so any flat image hashes to zero whatever its colour.
    const std::vector<Case> cases = {
        {"flat colour", flat(640, 480, QColor(120, 30, 200)), "0000000000000000"},
        {"flat, one pixel", flat(1, 1, Qt::white), "0000000000000000"},
        {"darkening to the right", ramp(1920, 1080, false), "ffffffffffffffff"},
        {"brightening to the right", ramp(1920, 1080, true), "0000000000000000"},
        {"tiny darkening ramp", ramp(9, 8, false), "ffffffffffffffff"},
        // Transparent pixels count as black, as drawn into an opaque grey bitmap.
        {"transparent", flat(50, 50, QColor(255, 255, 255, 0), QImage::Format_ARGB32), "0000000000000000"},
        {"stripes", stripes, "5555555555555555"},
        {"top row only", topRow, "00000000000000ff"},
        {"stripes doubled", stripes.scaled(18, 16), "5555555555555555"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PerceptualHashService::computeHash(c.image), QString::fromLatin1(c.hash)) << c.name;
    }
    // A null image has no hash, which is different from the all-zero hash of a flat one.
    EXPECT_FALSE(PerceptualHashService::computeHash(QImage()));
}

TEST(PerceptualHash, SameLookingImagesOfOtherSizesAndFormatsHashAlike) {
    const QImage base = ramp(1200, 800, false);
    const QString hash = *PerceptualHashService::computeHash(base);
    EXPECT_EQ(PerceptualHashService::computeHash(base.scaled(300, 200)), hash);
    EXPECT_EQ(PerceptualHashService::computeHash(base.convertToFormat(QImage::Format_Grayscale8)), hash);
    // Deterministic: the same input always gives the same output.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PerceptualHashService::computeHash(base), hash);
}

TEST(PerceptualHash, CacheByAssetAndRevision) {
    PerceptualHashService service;
    const QImage dark = ramp(90, 80, false);
    const QImage light = ramp(90, 80, true);
    const PerceptualHashKey key{QStringLiteral("photos://K/1"), QStringLiteral("r1")};

    EXPECT_EQ(blockingWait(service.hash(dark, key)), QStringLiteral("ffffffffffffffff"));
    // The light ramp alone would hash to zeros, so the result can only have come from the entry
    // stored for the dark one.
    EXPECT_EQ(blockingWait(service.hash(light, key)), QStringLiteral("ffffffffffffffff")) << "cached under the key";
    EXPECT_EQ(blockingWait(service.hash(light, PerceptualHashKey{key.assetId, QStringLiteral("r2")})),
              QStringLiteral("0000000000000000"))
        << "a new revision is hashed afresh";
    // The new revision replaced the asset's entry instead of adding a second one.
    EXPECT_EQ(blockingWait(service.cachedCount()), 1);

    EXPECT_EQ(blockingWait(service.hash(dark)), QStringLiteral("ffffffffffffffff"));
    EXPECT_EQ(blockingWait(service.cachedCount()), 1) << "without a key nothing is cached";

    // A failed hash is not stored, so the count stays as it was.
    EXPECT_FALSE(blockingWait(service.hash(QImage(), PerceptualHashKey{QStringLiteral("empty"), {}})));
    EXPECT_EQ(blockingWait(service.cachedCount()), 1);
}

TEST(PerceptualHash, AFullCacheIsEmptiedBeforeTheNextNewEntry) {
    PerceptualHashService service;
    const QImage image = flat(9, 8, Qt::gray);
    // Fills the cache exactly to its limit, with a different asset each time.
    for (int i = 0; i < PerceptualHashService::kCacheLimit; ++i) {
        blockingWait(service.hash(image, PerceptualHashKey{QString::number(i), {}}));
    }
    EXPECT_EQ(blockingWait(service.cachedCount()), PerceptualHashService::kCacheLimit);
    // A known asset with a new revision replaces its entry without emptying the cache.
    blockingWait(service.hash(image, PerceptualHashKey{QStringLiteral("0"), QStringLiteral("new")}));
    EXPECT_EQ(blockingWait(service.cachedCount()), PerceptualHashService::kCacheLimit);
    blockingWait(service.hash(image, PerceptualHashKey{QStringLiteral("one more"), {}}));
    // The extra asset found the cache full, so all earlier entries were dropped and only its own
    // remains.
    EXPECT_EQ(blockingWait(service.cachedCount()), 1);
}
