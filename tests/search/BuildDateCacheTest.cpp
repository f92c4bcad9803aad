/*
 * Checks the map that buildDateCache makes from asset ids to the date strings a search can match.
 * One instant that falls on different days in New York and in UTC runs through most tests, so a
 * day taken in the wrong time zone fails them. The last test feeds the built strings to
 * SearchDateQueryResolver, which ties the two together.
 */
#include "core/AsyncKit.h"
#include "search/BuildDateCache.h"
#include "search/SearchDateQueryResolver.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::search;
using library::CustomAsset;
using library::PhotosAsset;
using library::ScreenshotSource;

namespace {

const platform::CalendarLocale newYork{QStringLiteral("en_US"), QStringLiteral("America/New_York")};

// 5 March 2024, 22:30 in New York: already 6 March in UTC.
const QDateTime fifthOfMarchEvening = QDateTime(QDate(2024, 3, 6), QTime(3, 30), QTimeZone::utc());

ScreenshotSource file(const QString& path, std::optional<QDateTime> created) {
    return CustomAsset(path, QUrl::fromLocalFile(path), created, 1024, created);
}

ScreenshotSource photo(const QString& localIdentifier, std::optional<QDateTime> created) {
    return PhotosAsset{localIdentifier, created, 100, 100};
}

QHash<QString, QStringList> build(QList<ScreenshotSource> assets, CancellationToken token = {}) {
    return blockingWait(buildDateCache(std::move(assets), newYork, token));
}

TEST(BuildDateCacheTest, ListsTheDayInStylesKeysAndPatternsInTheCalendarsTimeZone) {
    const auto cache = build({file(QStringLiteral("/shots/a.png"), fifthOfMarchEvening)});
    ASSERT_EQ(cache.size(), 1);
    // The comparison covers order as well as content. Month-first and day-first forms both appear,
    // so 5 March gives "03/05/24" and also "05/03/24".
    EXPECT_EQ(cache.value(QStringLiteral("/shots/a.png")),
              (QStringList{"march 5, 2024", "mar 5, 2024", "3/5", "2024-03-05", "march", "mar", "3/5/24", "03/05/24",
                           "03/05/2024", "2024/03/05", "05/03/24", "05/03/2024", "3-5-2024", "20240305"}));
}

// In Berlin the instant is 04:30 on 6 March, hence the other day. Only the written styles and
// month names follow the locale; "3/6" and "2024-03-06" keep their form. "märz" stands twice
// because the full and the short name coincide, and the list stays at 14 strings without merging
// them.
TEST(BuildDateCacheTest, TheLocaleWritesItsOwnWords) {
    const platform::CalendarLocale berlin{QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin")};
    const auto cache = blockingWait(buildDateCache({photo(QStringLiteral("p1"), fifthOfMarchEvening)}, berlin, {}));
    const QStringList strings = cache.value(QStringLiteral("photos://p1"));
    ASSERT_EQ(strings.size(), 14);
    EXPECT_EQ(strings.mid(0, 6), (QStringList{"6. märz 2024", "06.03.2024", "3/6", "2024-03-06", "märz", "märz"}));
}

TEST(BuildDateCacheTest, SkipsAssetsWithoutDateAndALaterAssetOfTheSameIdWins) {
    const QDateTime earlier = QDateTime(QDate(2023, 1, 2), QTime(12, 0), QTimeZone::utc());
    const auto cache = build({photo(QStringLiteral("same"), earlier), file(QStringLiteral("/shots/undated.png"), std::nullopt),
                              photo(QStringLiteral("undated"), std::nullopt), photo(QStringLiteral("same"), fifthOfMarchEvening)});
    EXPECT_EQ(cache.keys(), QStringList{QStringLiteral("photos://same")});
    // Index 3 holds the year-first day; had the earlier asset won, it would read "2023-01-02".
    EXPECT_EQ(cache.value(QStringLiteral("photos://same")).value(3), QStringLiteral("2024-03-05"));
}

// The same asset gives an entry in the first test, so the empty map comes from the token alone.
TEST(BuildDateCacheTest, ACancelledBuildGivesAnEmptyMap) {
    CancellationSource source;
    source.cancel();
    EXPECT_TRUE(build({file(QStringLiteral("/shots/a.png"), fifthOfMarchEvening)}, source.token()).isEmpty());
}

TEST(BuildDateCacheTest, TheCacheAnswersTheQueriesThatNameTheDay) {
    const auto strings = build({file(QStringLiteral("/shots/a.png"), fifthOfMarchEvening)}).value(QStringLiteral("/shots/a.png"));
    for (const char* query : {"march 5, 2024", "3/5", "march", "2024-03-05", "20240305", "3/5/24"}) {
        const auto resolution = SearchDateQueryResolver::resolve(QString::fromLatin1(query), newYork);
        ASSERT_TRUE(resolution) << query;
        EXPECT_TRUE(SearchDateQueryResolver::matchesDateQuery(strings, resolution->dateKey, resolution->normalizedQuery))
            << query;
    }
    // 6 March is the day of the same instant in UTC, so a match here would mean that the strings
    // were built in the wrong zone.
    const auto otherDay = SearchDateQueryResolver::resolve(QStringLiteral("3/6/24"), newYork);
    ASSERT_TRUE(otherDay);
    EXPECT_FALSE(SearchDateQueryResolver::matchesDateQuery(strings, otherDay->dateKey, otherDay->normalizedQuery));
}

} // namespace
