/*
 * Runs PhotoAssetQuery over small in-memory lists of assets and compares the identifiers that come
 * back, in order. The asset helper builds the input and ids reduces the result to a list that can
 * be compared. Starting from the screenshots() query, the tests change its date bounds, order and
 * limit, then call apply() again on the same assets.
 */
#include "platform/photos/PhotoAssetQuery.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace glimmerdeck::platform {
namespace {

QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()); }

// The defaults describe an image with the screenshot bit, so a test names only what differs.
// Without seconds the creation date stays unset, which makes an undated asset.
PhotoAsset asset(const char* id, std::optional<qint64> seconds, int mediaType = PhotoAsset::mediaTypeImage,
                 std::uint32_t subtypes = PhotoAsset::mediaSubtypeScreenshot) {
    PhotoAsset a;
    a.localIdentifier = QString::fromLatin1(id);
    if (seconds) a.creationDate = at(*seconds);
    a.pixelWidth = 10;
    a.pixelHeight = 20;
    a.mediaType = mediaType;
    a.mediaSubtypes = subtypes;
    return a;
}

QStringList ids(const std::vector<PhotoAsset>& assets) {
    QStringList list;
    for (const auto& a : assets) list << a.localIdentifier;
    return list;
}

TEST(PhotoAssetQueryTest, ScreenshotFilterKeepsImagesWithTheScreenshotBitOnly) {
    // "video" has the bit but the wrong media type, and "photo" has the type but no bits.
    // "shot-and-more" carries 4 | 8 = 12 and must stay, so the filter has to test the bit, not
    // compare the whole value.
    const std::vector<PhotoAsset> all{asset("shot", 100), asset("video", 100, 2), asset("photo", 100, 1, 0),
                                      asset("shot-and-more", 100, 1, 4 | 8)};
    EXPECT_EQ(ids(PhotoAssetQuery::screenshots().apply(all)), (QStringList{"shot", "shot-and-more"}));
}

TEST(PhotoAssetQueryTest, DateBoundsIncludeTheStartAndTheEndOnlyWhenInclusive) {
    const std::vector<PhotoAsset> all{asset("before", 99), asset("start", 100), asset("inside", 150), asset("end", 200),
                                      asset("after", 201), asset("undated", std::nullopt)};
    struct Row {
        bool inclusive;
        QStringList expected;
    };
    // Results come newest first, hence 200, 150, 100. Only the asset at exactly 200 depends on the
    // flag; the undated one drops out in both rows.
    for (const Row& row : {Row{true, {"end", "inside", "start"}}, Row{false, {"inside", "start"}}}) {
        auto query = PhotoAssetQuery::screenshots();
        query.createdFrom = at(100);
        query.createdUntil = at(200);
        query.createdUntilInclusive = row.inclusive;
        EXPECT_EQ(ids(query.apply(all)), row.expected) << "inclusive " << row.inclusive;
    }
}

TEST(PhotoAssetQueryTest, OrdersByDateWithUndatedLastAndCutsToTheLimit) {
    // "b" and "a" share second 100 and are listed in reverse, so a result of "a" before "b" shows
    // that ties go by identifier, in both orders, and not by input position.
    const std::vector<PhotoAsset> all{asset("b", 100), asset("undated", std::nullopt), asset("c", 300), asset("a", 100)};
    auto query = PhotoAssetQuery::screenshots();
    EXPECT_EQ(ids(query.apply(all)), (QStringList{"c", "a", "b", "undated"}));
    query.order = PhotoAssetQuery::Order::oldestFirst;
    EXPECT_EQ(ids(query.apply(all)), (QStringList{"a", "b", "c", "undated"}));
    // The cut comes after sorting: cutting first would leave "b", the first asset of the input.
    query.limit = 1;
    EXPECT_EQ(ids(query.apply(all)), (QStringList{"a"}));
}

} // namespace
} // namespace glimmerdeck::platform
