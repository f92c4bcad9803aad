/*
 * Pins down how search text is read as a date and how the resulting key selects assets, with the
 * expected values written out case by case. The early tests check single steps: numeric dates,
 * year detection and month names. Later ones run whole queries through resolve, which yields a
 * date key plus the normalised query, and then match such keys against the date strings held for
 * an asset. The locales are shared constants, and the fixture supplies a fixed clock so that a
 * word like "yesterday" has one known answer.
 */
#include "core/VirtualClock.h"
#include "platform/dates/GregorianCalendar.h"
#include "search/SearchDateQueryResolver.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>

using namespace glimmerdeck;
using namespace glimmerdeck::search;
using platform::CalendarDay;
using platform::CalendarLocale;

namespace glimmerdeck::search::SearchDateQueryResolver {
// GoogleTest finds this printer by argument-dependent lookup, so it has to live in the namespace
// of Resolution; in the anonymous namespace below, a failed comparison would not use it.
void PrintTo(const Resolution& r, std::ostream* out) {
    *out << '{' << r.dateKey.toStdString() << ", " << r.normalizedQuery.toStdString() << ", " << r.isDigitsOnly << '}';
}
} // namespace glimmerdeck::search::SearchDateQueryResolver

namespace {

// Each locale pairs a number order with a time zone, and the tests depend on both: the region
// decides whether 3/5 is March or May, the zone decides which day an instant falls on.
const CalendarLocale unitedStates{QStringLiteral("en_US"), QStringLiteral("America/New_York")};
const CalendarLocale britain{QStringLiteral("en_GB"), QStringLiteral("Europe/London")};
const CalendarLocale germany{QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin")};
const CalendarLocale allLocales[] = {unitedStates, britain, germany};

// A parse result reduced to its calendar day, so expectations can be written as year, month and
// day instead of as an instant in some zone.
struct Numeric {
    CalendarDay day;
    bool includesYear;
};

// Reads the parsed instant back through the same calendar that parsed it. Another calendar's time
// zone could put that instant on a neighbouring day.
std::optional<Numeric> numeric(const char* text, const CalendarLocale& calendar) {
    const auto parsed = SearchDateQueryResolver::parseNumericDate(QString::fromUtf8(text), calendar);
    if (!parsed) return std::nullopt;
    return Numeric{platform::GregorianCalendar(calendar).day(parsed->date).value(), parsed->includesYear};
}

// A failed ASSERT here leaves only this helper, so the caller's loop goes on to its next case. It
// also guards the dereferences below: past it, both values are present or both are absent, and the
// absent case returns early.
void expectNumeric(const char* text, const CalendarLocale& calendar, std::optional<Numeric> expected) {
    const auto actual = numeric(text, calendar);
    const std::string where = std::string(text) + " in " + calendar.localeId.toStdString();
    ASSERT_EQ(actual.has_value(), expected.has_value()) << where;
    if (!expected) return;
    EXPECT_EQ(actual->day, expected->day) << where;
    EXPECT_EQ(actual->includesYear, expected->includesYear) << where;
}

// A number above twelve can only be the day, so 13/5 and 5/13 are both 13 May in all three
// locales, while 13/13 leaves no possible month and gives nothing.
TEST(SearchDateQueryResolverTest, AmbiguousDaysFollowTheLocaleUnlessANumberExceedsTwelve) {
    expectNumeric("3/5", unitedStates, Numeric{{2000, 3, 5}, false});
    expectNumeric("3/5", britain, Numeric{{2000, 5, 3}, false});
    expectNumeric("3/5", germany, Numeric{{2000, 5, 3}, false});
    expectNumeric("3/5/24", unitedStates, Numeric{{2024, 3, 5}, true});
    expectNumeric("3/5/24", britain, Numeric{{2024, 5, 3}, true});
    for (const CalendarLocale& calendar : allLocales) {
        expectNumeric("13/5", calendar, Numeric{{2000, 5, 13}, false});
        expectNumeric("5/13", calendar, Numeric{{2000, 5, 13}, false});
        expectNumeric("13/13", calendar, std::nullopt);
    }
    EXPECT_TRUE(SearchDateQueryResolver::isMonthFirst(unitedStates));
    EXPECT_FALSE(SearchDateQueryResolver::isMonthFirst(britain));
    EXPECT_FALSE(SearchDateQueryResolver::isMonthFirst(germany));
}

TEST(SearchDateQueryResolverTest, NumericFormsYearsAndRoundTrips) {
    struct Case {
        const char* text;
        std::optional<Numeric> expected; // in en_US
        bool sameInEveryLocale;
    };
    // Two-digit years split between 69 and 70: 69 becomes 2069 and 70 becomes 1970. The rejected
    // rows cover days that don't exist, mixed or trailing separators, and a dashed pair without a
    // year.
    const Case cases[] = {
        {"3/5/69", Numeric{{2069, 3, 5}, true}, false},
        {"3/5/70", Numeric{{1970, 3, 5}, true}, false},
        {"3/5/2024", Numeric{{2024, 3, 5}, true}, false},
        {"2024/3/5", Numeric{{2024, 3, 5}, true}, true},
        {"2024-03-05", Numeric{{2024, 3, 5}, true}, true},
        {"3-5-2024", Numeric{{2024, 3, 5}, true}, true}, // month first in every locale
        {"20240305", Numeric{{2024, 3, 5}, true}, true},
        {"20240229", Numeric{{2024, 2, 29}, true}, true},
        {"2/29", Numeric{{2000, 2, 29}, false}, true}, // a day without year is checked in the leap year 2000
        {"20240230", std::nullopt, true},
        {"20230229", std::nullopt, true},
        {"2/30", std::nullopt, true},
        {"4/31/2024", std::nullopt, true},
        {"2024/3-5", std::nullopt, true},
        {"3/5-2024", std::nullopt, true},
        {"3/5/", std::nullopt, true},
        {"3/5\n", std::nullopt, true},
        {"3/5/2024/1", std::nullopt, true},
        {"3-5", std::nullopt, true},
        {"0/5", std::nullopt, true},
        {"2024-13-01", std::nullopt, true},
        {"march", std::nullopt, true},
        {"", std::nullopt, true},
    };
    // Rows not marked as the same everywhere run only in en_US, because their expected day assumes
    // month first; 3/5/2024 would be 3 May in the other two locales.
    for (const Case& c : cases) {
        for (const CalendarLocale& calendar : allLocales) {
            if (c.sameInEveryLocale || calendar == unitedStates) expectNumeric(c.text, calendar, c.expected);
        }
    }
}

// The two answers are independent rather than opposites: "march 5 2024" gives yes to both, while
// "1899" and "march" give no to both.
TEST(SearchDateQueryResolverTest, ExplicitYearAndDayWithoutYear) {
    struct Case {
        const char* text;
        bool explicitYear;
        bool withoutYear;
    };
    const Case cases[] = {
        {"march 5 2024", true, true}, // a digit and a month word, whatever the year
        {"5.3.24", true, false},
        {"3/5/24", true, false},
        {"20240305", true, false},
        {"1899", false, false},
        {"march 5", false, true},
        {"5th of march", false, true},
        {"3/5", false, true},
        {"march", false, false},
        {"yesterday", false, false},
        {"5 marches", false, false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(SearchDateQueryResolver::hasExplicitYear(text), c.explicitYear) << c.text;
        EXPECT_EQ(SearchDateQueryResolver::namesDateWithoutYear(text, unitedStates), c.withoutYear) << c.text;
    }
}

// Month indexes count from zero, so March is 2. Case, surrounding spaces and a trailing full stop
// do not matter.
TEST(SearchDateQueryResolverTest, MonthLookupAcrossListsAndLocales) {
    const auto englishLists = SearchDateQueryResolver::monthSymbolLists(unitedStates);
    const auto germanLists = SearchDateQueryResolver::monthSymbolLists(germany);
    for (const char* text : {"  March ", "march.", "MARCH", "Mar"})
        EXPECT_EQ(SearchDateQueryResolver::monthIndex(QString::fromUtf8(text), englishLists), 2) << text;
    // The German lists also accept the English name, which is why "march" is found here too.
    for (const char* text : {"März", "märz", "Mär", "march"})
        EXPECT_EQ(SearchDateQueryResolver::monthIndex(QString::fromUtf8(text), germanLists), 2) << text;
    // The whole text has to be a month name; a day after it prevents the match. The check is for
    // an absent value, not for index zero, which would be January.
    EXPECT_FALSE(SearchDateQueryResolver::monthIndex(QStringLiteral("march 5"), englishLists));
}

// 16:00 UTC falls on 15 June in both New York and Berlin, so relative queries count from the same
// day in either locale: "yesterday" is 2024-06-14 and "3 days ago" is 2024-06-12.
class SearchDateResolveTest : public ::testing::Test {
protected:
    // 15 June 2024, 12:00 in New York and Berlin alike (afternoon and evening).
    platform::DateDetector detector{
        std::make_shared<VirtualClock>(QDateTime(QDate(2024, 6, 15), QTime(16, 0), QTimeZone::utc()))};

    std::optional<SearchDateQueryResolver::Resolution> resolve(const char* query, const CalendarLocale& calendar) {
        return SearchDateQueryResolver::resolve(QString::fromUtf8(query), calendar, detector);
    }
};

TEST_F(SearchDateResolveTest, ResolvesMonthsDetectedDatesAndNumericDates) {
    using R = SearchDateQueryResolver::Resolution;
    struct Case {
        const char* query;
        CalendarLocale calendar;
        std::optional<R> expected;
    };
    // The key takes one of four shapes: a month name, month/day, year-month or a full date.
    // Month/day keys put the month first whatever the locale, so "3/5" typed in Britain becomes
    // the key 5/3. The normalised query is trimmed and lower-cased but keeps its punctuation, as
    // "march." shows.
    const Case cases[] = {
        {"  March \n", unitedStates, R{"march", "march", false}},
        {"MARCH.", unitedStates, R{"march", "march.", false}},
        {"März", germany, R{"märz", "märz", false}},
        {"march", germany, R{"märz", "march", false}}, // the locale's own name is the key
        {"yesterday", unitedStates, R{"2024-06-14", "yesterday", false}},
        {"Today", germany, R{"2024-06-15", "today", false}},
        {"march 5", unitedStates, R{"3/5", "march 5", false}},
        {"5 march", britain, R{"3/5", "5 march", false}},
        {"March 5, 2024", unitedStates, R{"2024-03-05", "march 5, 2024", false}},
        {"march 5 2024", germany, R{"2024-03-05", "march 5 2024", false}},
        {"5.3.24", unitedStates, R{"2024-03-05", "5.3.24", false}},
        {"5.3.24", germany, R{"2024-03-05", "5.3.24", false}},
        {"3/5", unitedStates, R{"3/5", "3/5", false}},
        {"3/5", britain, R{"5/3", "3/5", false}},
        {"2024-03-05", britain, R{"2024-03-05", "2024-03-05", false}},
        {"20240315", unitedStates, R{"2024-03-15", "20240315", true}},
        // A month with its year is that whole month, however it is written.
        {"March 2026", unitedStates, R{"2026-03", "march 2026", false}},
        {"2026-03", unitedStates, R{"2026-03", "2026-03", false}},
        {"Mar 2026", britain, R{"2026-03", "mar 2026", false}},
        {"03/2026", germany, R{"2026-03", "03/2026", false}},
        {"März 2026", germany, R{"2026-03", "märz 2026", false}},
        {"3 months ago", unitedStates, R{"2024-03", "3 months ago", false}},
        {"3 days ago", unitedStates, R{"2024-06-12", "3 days ago", false}},
        // Other periods are searched as text.
        {"2026", unitedStates, std::nullopt},
        {"Q1 2026", unitedStates, std::nullopt},
        {"march 3 to march 10", unitedStates, std::nullopt},
        {"since March 2026", unitedStates, std::nullopt},
        {"20240230", unitedStates, std::nullopt},
        {"march 5 plans", unitedStates, std::nullopt}, // a date inside a longer text is no date query
        {"feb 30", unitedStates, std::nullopt},
        {"invoice", unitedStates, std::nullopt},
        {"12345", unitedStates, std::nullopt},
        {"   ", unitedStates, std::nullopt},
        {"", unitedStates, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(c.query, c.calendar), c.expected) << c.query;
}

// 03:30 UTC on 6 March is 22:30 on 5 March in New York but 04:30 on the 6th in Berlin, so one
// instant gives two different keys.
TEST(SearchDateQueryResolverTest, DateKeysReadTheDayInTheCalendarsTimeZone) {
    const QDateTime lateEvening = QDateTime(QDate(2024, 3, 6), QTime(3, 30), QTimeZone::utc());
    EXPECT_EQ(SearchDateQueryResolver::dateKey(lateEvening, true, unitedStates), QStringLiteral("2024-03-05"));
    EXPECT_EQ(SearchDateQueryResolver::dateKey(lateEvening, false, unitedStates), QStringLiteral("3/5"));
    EXPECT_EQ(SearchDateQueryResolver::dateKey(lateEvening, true, germany), QStringLiteral("2024-03-06"));
    // Full keys pad the year to four digits and the month and day to two, unlike the short form
    // 3/5. An invalid date-time, checked next, has no key.
    EXPECT_EQ(SearchDateQueryResolver::dateKey(CalendarDay{812, 1, 2}, true), QStringLiteral("0812-01-02"));
    EXPECT_FALSE(SearchDateQueryResolver::dateKey(QDateTime(), true, unitedStates));
}

// The key is looked for first. The query text can match by itself only when the list holds no
// full-day string, so "march" finds the undated list under the key 3/5 although that key is not in
// it.
TEST(SearchDateQueryResolverTest, MatchRule) {
    const QStringList dated{"march 5, 2024", "mar 5, 2024", "3/5", "2024-03-05", "march"};
    const QStringList undated{"some label", "march"};
    struct Case {
        const QStringList* strings;
        const char* key;
        const char* query;
        bool matches;
    };
    // The cases hold pointers to these lists, so the lists must be declared before the table and
    // outlive it. An empty list matches nothing, not even an empty query.
    const QStringList none;
    const Case cases[] = {
        {&dated, "2024-03-05", "2024-03-05", true},
        {&dated, "3/5", "march 5", true},
        {&dated, "march", "march", true},
        {&dated, "3/6", "march 5, 2024", false}, // a full-day string rules the normalised query out
        {&dated, "2024-03-06", "march", false},
        {&dated, "2024-03", "march 2024", true}, // a month key takes every day of its month
        {&dated, "2024-04", "april 2024", false},
        {&dated, "2023-03", "march 2023", false},
        {&undated, "2024-03", "march", true},
        {&undated, "3/5", "march", true},
        {&undated, "3/5", "april", false},
        {&none, "3/5", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SearchDateQueryResolver::matchesDateQuery(*c.strings, QString::fromUtf8(c.key), QString::fromUtf8(c.query)),
                  c.matches)
            << c.key << " / " << c.query;
    }
}

// A long id list is tested in chunks on several threads; the matching ids keep their order, and an
// id without date strings never matches.
TEST(SearchDateQueryResolverTest, AssetIDsMatchingDateKeepTheOrderOfALongList) {
    const QStringList fifth{"march 5, 2024", "3/5", "2024-03-05", "march"};
    const QStringList sixth{"march 6, 2024", "3/6", "2024-03-06", "march"};
    QHash<QString, QStringList> cache;
    QStringList ids;
    QStringList expected;
    for (int i = 0; i < 5000; ++i) {
        // 7919 shares no factor with 5000, so the ids are all distinct but in scrambled order (0,
        // 2919, 838 and so on). A result that came back sorted by name would therefore differ from
        // the expected list.
        ids.append(QStringLiteral("/shot-%1.png").arg((i * 7919) % 5000));
        // The id is already in the list but gets no cache entry, so the lookup has to cope with a
        // missing key.
        if (i % 17 == 0) continue; // no date strings
        if (i % 11 == 0) {
            // A list of its own (not sharing a day's array) is answered by its content.
            const QStringList& day = i % 2 == 0 ? fifth : sixth;
            // Building the list from iterators gives it its own array, whereas inserting fifth or
            // sixth directly shares theirs through Qt's implicit sharing.
            cache.insert(ids.back(), QStringList(day.cbegin(), day.cend()));
            if (i % 2 == 0) expected.append(ids.back());
            continue;
        }
        // Reached only when 17 and 11 do not divide i. So 3 gets the fifth and is expected, while
        // 33 was handled above and, being odd, got the sixth.
        cache.insert(ids.back(), i % 3 == 0 ? fifth : sixth);
        if (i % 3 == 0) expected.append(ids.back());
    }
    // No detector with a fixed clock is needed here, since the query names its own year.
    const auto resolution = SearchDateQueryResolver::resolve(QStringLiteral("march 5, 2024"), unitedStates);
    ASSERT_TRUE(resolution);
    EXPECT_EQ(SearchDateQueryResolver::assetIDsMatchingDate(ids, cache, *resolution), expected);
    EXPECT_TRUE(SearchDateQueryResolver::assetIDsMatchingDate({}, cache, *resolution).isEmpty());
}

} // namespace
