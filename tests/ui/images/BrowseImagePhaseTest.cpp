/*
 * Pins down when two image phases count as equal: loaded ones by the identity of their image data,
 * those without an image by their case alone.
 */
#include "ui/images/BrowseImagePhase.h"

#include <gtest/gtest.h>

namespace glimmerdeck::ui::test {
namespace {

TEST(BrowseImagePhase, LoadedPhasesAreEqualOnlyWhenTheyHoldTheSameImage) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Copying a QImage shares its data and keeps its cache key. The twin is filled separately and
    // gets a key of its own, though both hold the same 16 red pixels.
    const QImage copy = image;
    QImage twin(4, 4, QImage::Format_RGB32);
    twin.fill(Qt::red);

    const BrowseImagePhase loaded = BrowseImagePhase::loaded(image);
    EXPECT_EQ(loaded.kind(), BrowseImagePhase::Case::loaded);
    EXPECT_EQ(loaded.image().cacheKey(), image.cacheKey());
    EXPECT_EQ(loaded, BrowseImagePhase::loaded(copy));
    EXPECT_NE(loaded, BrowseImagePhase::loaded(twin)) << "equal pixels in other data are another image";
    EXPECT_NE(loaded, BrowseImagePhase::loading());
}

TEST(BrowseImagePhase, ThePhasesWithoutAnImageDifferOnlyByTheirCase) {
    EXPECT_EQ(BrowseImagePhase::loading(), BrowseImagePhase::loading());
    EXPECT_EQ(BrowseImagePhase::unavailable(), BrowseImagePhase::unavailable());
    EXPECT_NE(BrowseImagePhase::loading(), BrowseImagePhase::unavailable());
    EXPECT_TRUE(BrowseImagePhase::unavailable().image().isNull());
    EXPECT_EQ(BrowseImagePhase::loading().kind(), BrowseImagePhase::Case::loading);
}

} // namespace
} // namespace glimmerdeck::ui::test
