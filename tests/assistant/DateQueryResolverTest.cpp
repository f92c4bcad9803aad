/*
 * Checks how a phrase such as "last 14 days" or "märz" becomes a start, an end and a label, given
 * a current instant, a time zone and a locale. One table drives the general resolver, a second one
 * the stricter resolver that accepts a query just when it asks for nothing but a date, and a last
 * test covers finding a year in text. Both current instants lie on days when the clocks change, so
 * arithmetic in fixed 24-hour steps would miss the expected midnights.
 */
#include "assistant/DateQueryResolver.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>

namespace glimmerdeck::assistant {

// gtest finds this by argument-dependent lookup, which would not see it inside the unnamed
// namespace below. Times are printed in UTC, so a wrong offset shows up in a failure message:
// "today" in Berlin reads 2024-03-30T23:00:00Z .. 2024-03-31T22:00:00Z, a span of 23 hours.
void PrintTo(const ScreenshotDateQueryResolution& r, std::ostream* out) {
    *out << r.startDate.toUTC().toString(Qt::ISODate).toStdString() << " .. "
         << r.endDate.toUTC().toString(Qt::ISODate).toStdString() << " \"" << r.displayRange.toStdString() << '"';
}

namespace {

using namespace DateQueryResolver;

// The locale decides which month names are understood and how numeric dates are written, here
// 31.03.24. The words in a label stay English all the same: "märz" is labelled "March 2024".
const platform::CalendarLocale berlin{QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin")};
// Here the month comes first, so "11/2/2024" is November 2 and is labelled 11/2/24.
const platform::CalendarLocale newYork{QStringLiteral("en_US"), QStringLiteral("America/New_York")};

// Noon on the days the clocks change: Berlin springs forward (a 23-hour day), New York falls back
// (a 25-hour day).
const QDateTime berlinNow(QDate(2024, 3, 31), QTime(12, 0), QTimeZone("Europe/Berlin"));
// Noon comes after the change in both zones, so the new offset already applies: 12:00 is 10:00 UTC
// in Berlin and 17:00 UTC in New York, while midnight of the same day still has the old one.
const QDateTime newYorkNow(QDate(2024, 11, 3), QTime(12, 0), QTimeZone("America/New_York"));

// Local midnight, the boundary of a whole day. March 31 starts at 23:00 UTC the evening before and
// April 1 at 22:00 UTC, so the day between them has 23 hours.
QDateTime inBerlin(int year, int month, int day) { return QDateTime(QDate(year, month, day), QTime(0, 0), QTimeZone("Europe/Berlin")); }
// November 3 starts at 04:00 UTC and November 4 at 05:00 UTC, 25 hours apart.
QDateTime inNewYork(int year, int month, int day) {
    return QDateTime(QDate(year, month, day), QTime(0, 0), QTimeZone("America/New_York"));
}

// One query with the result it must give. The instant, zone and locale aren't free to mix: one
// flag picks all three together.
struct DateCase {
    const char* name;
    // UTF-8 text, since some queries hold an umlaut or an en dash.
    const char* query;
    bool inBerlinZone;
    // Empty when the query isn't understood. Otherwise the end is exclusive: whole days end at the
    // midnight after the last one, so the label "30.03.24 - 01.04.24" goes with an end of April 2.
    // Spans counted back from the present, such as "last 14 days", end at the current instant
    // instead.
    std::optional<ScreenshotDateQueryResolution> expected;
};

class DateQueryResolverTest : public testing::TestWithParam<DateCase> {};

TEST_P(DateQueryResolverTest, ResolvesAtAFixedInstantZoneAndLocale) {
    const DateCase& c = GetParam();
    const auto resolved = resolveDateQuery(QString::fromUtf8(c.query), c.inBerlinZone ? berlinNow : newYorkNow,
                                           c.inBerlinZone ? berlin : newYork);
    // QDateTime compares instants, so a result held in another time zone but naming the same
    // moment would pass; the label is what shows the local day. Two empty optionals are equal too,
    // which covers the queries that aren't understood.
    EXPECT_EQ(resolved, c.expected);
}

using R = ScreenshotDateQueryResolution;

// "Last N days" counts today: 14 days back from March 31 start on March 18, and 0 is treated as 1.
// "Recently" and "last week" go back 3 and 7 full days before today. A month back from March 31
// lands on February 29, the last day there is. Without a year, a day or quarter still to come
// moves back a year, so "December 24" is in 2023, but a bare month stays in 2024. Weeks run from
// Monday: October 9, 2024 gives October 7 up to October 14.
INSTANTIATE_TEST_SUITE_P(
    Table, DateQueryResolverTest,
    testing::Values(
        // Keywords: plain containment in the trimmed, lower-cased text.
        DateCase{"TodayOnA23HourDay", "today", true,
                 R{inBerlin(2024, 3, 31), inBerlin(2024, 4, 1), QStringLiteral("Today (31.03.24)")}},
        DateCase{"TodayOnA25HourDay", "  TODAY'S shots \n", false,
                 R{inNewYork(2024, 11, 3), inNewYork(2024, 11, 4), QStringLiteral("Today (11/3/24)")}},
        DateCase{"Yesterday", "yesterday", true,
                 R{inBerlin(2024, 3, 30), inBerlin(2024, 3, 31), QStringLiteral("Yesterday (30.03.24)")}},
        DateCase{"Recently", "recently", true, R{inBerlin(2024, 3, 28), berlinNow, QStringLiteral("Recent (last 3 days)")}},
        DateCase{"ThisWeek", "this week", false, R{inNewYork(2024, 10, 27), newYorkNow, QStringLiteral("Past week")}},
        DateCase{"LastWeek", "last week", true, R{inBerlin(2024, 3, 24), berlinNow, QStringLiteral("Past week")}},
        DateCase{"PastMonthFromTheLastDayOfMarch", "past_month", true,
                 R{inBerlin(2024, 2, 29), berlinNow, QStringLiteral("Past month")}},
        // A space instead of the underscore is no keyword; the detector reads the seven days up to today.
        DateCase{"PastWeekWithASpace", "past week", true,
                 R{inBerlin(2024, 3, 25), inBerlin(2024, 4, 1), QStringLiteral("25.03.24 - 31.03.24")}},
        // The last N days.
        DateCase{"Last14Days", "within the last 14 days", true,
                 R{inBerlin(2024, 3, 18), berlinNow, QStringLiteral("Last 14 days")}},
        DateCase{"Past1Day", "past 1 day", false, R{inNewYork(2024, 11, 3), newYorkNow, QStringLiteral("Last 1 day")}},
        DateCase{"Last0Days", "in the last 0 days", true, R{inBerlin(2024, 3, 31), berlinNow, QStringLiteral("Last 1 day")}},
        DateCase{"LastDaysBeyondAnInteger", "last 99999999999999999999 days", true, std::nullopt},
        // Explicit days.
        DateCase{"OneIsoDay", "2024-03-31", true,
                 R{inBerlin(2024, 3, 31), inBerlin(2024, 4, 1), QStringLiteral("31.03.24")}},
        DateCase{"IsoRange", "2024-03-30, 2024-04-01", true,
                 R{inBerlin(2024, 3, 30), inBerlin(2024, 4, 2), QStringLiteral("30.03.24 - 01.04.24")}},
        DateCase{"BackwardsIsoRangeIsOrdered", "2024-04-01,2024-03-30", true,
                 R{inBerlin(2024, 3, 30), inBerlin(2024, 4, 2), QStringLiteral("30.03.24 - 01.04.24")}},
        // Three dates are no explicit range; the detector reads them and the range spans all three.
        DateCase{"ThreeCommas", "2024-03-01, 2024-03-05, 2024-03-03", true,
                 R{inBerlin(2024, 3, 1), inBerlin(2024, 3, 6), QStringLiteral("01.03.24 - 05.03.24")}},
        // The detector.
        DateCase{"NumericDayInTheLocalesOrder", "11/2/2024", false,
                 R{inNewYork(2024, 11, 2), inNewYork(2024, 11, 3), QStringLiteral("11/2/24")}},
        DateCase{"DottedGermanDay", "am 30.3.2024", true,
                 R{inBerlin(2024, 3, 30), inBerlin(2024, 3, 31), QStringLiteral("30.03.24")}},
        DateCase{"GermanMonthNameDay", "31. März", true,
                 R{inBerlin(2024, 3, 31), inBerlin(2024, 4, 1), QStringLiteral("31.03.24")}},
        DateCase{"FutureDayMovedBackAYear", "December 24", false,
                 R{inNewYork(2023, 12, 24), inNewYork(2023, 12, 25), QStringLiteral("12/24/23")}},
        DateCase{"FutureDayWithItsYearStays", "December 24, 2024", false,
                 R{inNewYork(2024, 12, 24), inNewYork(2024, 12, 25), QStringLiteral("12/24/24")}},
        DateCase{"RangeOverTheFallBack", "between November 1 and November 3", false,
                 R{inNewYork(2024, 11, 1), inNewYork(2024, 11, 4), QStringLiteral("11/1/24 - 11/3/24")}},
        DateCase{"RangeOverTheSpringForward", "30.3.2024 - 1.4.2024", true,
                 R{inBerlin(2024, 3, 30), inBerlin(2024, 4, 2), QStringLiteral("30.03.24 - 01.04.24")}},
        DateCase{"BackwardsRangeIsOrdered", "March 5 to March 1", false,
                 R{inNewYork(2024, 3, 1), inNewYork(2024, 3, 6), QStringLiteral("3/1/24 - 3/5/24")}},
        DateCase{"TwoSeparateDays", "march 5 or march 1", false,
                 R{inNewYork(2024, 3, 1), inNewYork(2024, 3, 6), QStringLiteral("3/1/24 - 3/5/24")}},
        // Months: the locale's names, the year named or the current one; a month to come stays.
        DateCase{"EnglishMonth", "march", false,
                 R{inNewYork(2024, 3, 1), inNewYork(2024, 4, 1), QStringLiteral("March 2024")}},
        DateCase{"EnglishMonthToCome", "screenshots from december", false,
                 R{inNewYork(2024, 12, 1), inNewYork(2025, 1, 1), QStringLiteral("December 2024")}},
        DateCase{"MonthWithYear", "march 2023", false,
                 R{inNewYork(2023, 3, 1), inNewYork(2023, 4, 1), QStringLiteral("March 2023")}},
        DateCase{"GermanMonthOverTheSpringForward", "märz", true,
                 R{inBerlin(2024, 3, 1), inBerlin(2024, 4, 1), QStringLiteral("March 2024")}},
        DateCase{"GermanShortMonth", "okt. 2023", true,
                 R{inBerlin(2023, 10, 1), inBerlin(2023, 11, 1), QStringLiteral("October 2023")}},
        DateCase{"MonthInARequest", "screenshots from June 2025", false,
                 R{inNewYork(2025, 6, 1), inNewYork(2025, 7, 1), QStringLiteral("June 2025")}},
        DateCase{"IsoDayInARequest", "screenshots taken on 2024-03-05", false,
                 R{inNewYork(2024, 3, 5), inNewYork(2024, 3, 6), QStringLiteral("3/5/24")}},
        // What people write beyond the rules above, read by the detector: whole days in the user's zone;
        // one whole month is labelled as the month rule labels it.
        DateCase{"IsoYearAndMonth", "screenshots taken in 2025-08", false,
                 R{inNewYork(2025, 8, 1), inNewYork(2025, 9, 1), QStringLiteral("August 2025")}},
        DateCase{"YearAlone", "2024", false, R{inNewYork(2024, 1, 1), inNewYork(2025, 1, 1), QStringLiteral("1/1/24 - 12/31/24")}},
        DateCase{"WeekOfADay", "the week of October 9, 2024", false,
                 R{inNewYork(2024, 10, 7), inNewYork(2024, 10, 14), QStringLiteral("10/7/24 - 10/13/24")}},
        DateCase{"NumberedWeekOverTheFallBack", "week 44 of 2024", false,
                 R{inNewYork(2024, 10, 28), inNewYork(2024, 11, 4), QStringLiteral("10/28/24 - 11/3/24")}},
        DateCase{"Quarter", "Q3 2024", false, R{inNewYork(2024, 7, 1), inNewYork(2024, 10, 1), QStringLiteral("7/1/24 - 9/30/24")}},
        // Without a year, a quarter still to come is last year's.
        DateCase{"QuarterToComeMovedBackAYear", "Q2", true,
                 R{inBerlin(2023, 4, 1), inBerlin(2023, 7, 1), QStringLiteral("01.04.23 - 30.06.23")}},
        DateCase{"MonthsWithOneYear", "between April and June 2024", false,
                 R{inNewYork(2024, 4, 1), inNewYork(2024, 7, 1), QStringLiteral("4/1/24 - 6/30/24")}},
        DateCase{"DaysOfOneMonth", "March 3–10, 2024", false,
                 R{inNewYork(2024, 3, 3), inNewYork(2024, 3, 11), QStringLiteral("3/3/24 - 3/10/24")}},
        DateCase{"SinceAMonth", "since October 2024", false,
                 R{inNewYork(2024, 10, 1), inNewYork(2024, 11, 4), QStringLiteral("10/1/24 - 11/3/24")}},
        DateCase{"BeforeAYear", "before 2024", false,
                 R{inNewYork(1970, 1, 1), inNewYork(2024, 1, 1), QStringLiteral("1/1/70 - 12/31/23")}},
        DateCase{"DaysAgo", "3 days ago", false, R{inNewYork(2024, 10, 31), inNewYork(2024, 11, 1), QStringLiteral("10/31/24")}},
        DateCase{"LastWeekday", "last Tuesday", false, R{inNewYork(2024, 10, 29), inNewYork(2024, 10, 30), QStringLiteral("10/29/24")}},
        DateCase{"TwoWeeksAgo", "two weeks ago", false,
                 R{inNewYork(2024, 10, 14), inNewYork(2024, 10, 21), QStringLiteral("10/14/24 - 10/20/24")}},
        DateCase{"LastYear", "last year", false, R{inNewYork(2023, 1, 1), inNewYork(2024, 1, 1), QStringLiteral("1/1/23 - 12/31/23")}},
        DateCase{"LastTwoWeeks", "last 2 weeks", false,
                 R{inNewYork(2024, 10, 21), inNewYork(2024, 11, 4), QStringLiteral("10/21/24 - 11/3/24")}},
        // Nothing understood: no date anywhere, or numbers that are none.
        DateCase{"Someday", "someday", true, std::nullopt},
        DateCase{"OrderNumber", "order 20260314", false, std::nullopt},
        DateCase{"Version", "version 2.12", false, std::nullopt},
        DateCase{"Amount", "$2025", false, std::nullopt},
        DateCase{"TimeOfDay", "at 10:30", false, std::nullopt},
        DateCase{"Blank", " \n ", false, std::nullopt}),
    [](const testing::TestParamInfo<DateCase>& info) { return std::string(info.param.name); });

// These rows need no zone flag, because the test below runs them all with the New York instant and
// locale.
struct DateOnlyCase {
    const char* query;
    // Empty when a word asks for something besides a date, even if a date was found next to it.
    std::optional<ScreenshotDateQueryResolution> expected;
};

// The rows carry no names, so gtest numbers the tests by position, and a row put in the middle
// renumbers those after it.
class DateOnlyQueryTest : public testing::TestWithParam<DateOnlyCase> {};

// A search query is a date query only when every word belongs to the date or to the request around it.
TEST_P(DateOnlyQueryTest, ResolvesOnlyQueriesThatAskForNothingButADate) {
    EXPECT_EQ(resolveDateOnlyQuery(QString::fromUtf8(GetParam().query), newYorkNow, newYork), GetParam().expected);
}

// Words like "screenshots", "show me my" or "taken" belong to the request and may surround the
// date. "invoice" does not, so "invoice from June 2025" is refused although June 2025 alone would
// resolve. "what may cause this error" is refused although "may" is also a month name, and
// "screenshots" by itself has no date to resolve. The spans follow the same rules as in the table
// above: "last 3 days" on November 3 starts on November 1 and ends at the current instant.
INSTANTIATE_TEST_SUITE_P(
    Table, DateOnlyQueryTest,
    testing::Values(
        DateOnlyCase{"screenshots from June 2025",
                     R{inNewYork(2025, 6, 1), inNewYork(2025, 7, 1), QStringLiteral("June 2025")}},
        DateOnlyCase{"Show me my screenshots taken today's", R{inNewYork(2024, 11, 3), inNewYork(2024, 11, 4),
                                                               QStringLiteral("Today (11/3/24)")}},
        DateOnlyCase{"shots captured in the last 3 days",
                     R{inNewYork(2024, 11, 1), newYorkNow, QStringLiteral("Last 3 days")}},
        DateOnlyCase{"images between March 1 and March 5", R{inNewYork(2024, 3, 1), inNewYork(2024, 3, 6),
                                                              QStringLiteral("3/1/24 - 3/5/24")}},
        DateOnlyCase{"2024-03-01,2024-03-05", R{inNewYork(2024, 3, 1), inNewYork(2024, 3, 6),
                                                QStringLiteral("3/1/24 - 3/5/24")}},
        DateOnlyCase{"screenshots from 2024-03-01,2024-03-05", R{inNewYork(2024, 3, 1), inNewYork(2024, 3, 6),
                                                                QStringLiteral("3/1/24 - 3/5/24")}},
        DateOnlyCase{"Oct. 2023", R{inNewYork(2023, 10, 1), inNewYork(2023, 11, 1), QStringLiteral("October 2023")}},
        // A word that asks for something else, or no date at all.
        DateOnlyCase{"invoice from June 2025", std::nullopt},
        DateOnlyCase{"what may cause this error", std::nullopt},
        DateOnlyCase{"recent build errors", std::nullopt},
        DateOnlyCase{"screenshots taken in 2025-08",
                     R{inNewYork(2025, 8, 1), inNewYork(2025, 9, 1), QStringLiteral("August 2025")}},
        DateOnlyCase{"screenshots from the first quarter of 2024",
                     R{inNewYork(2024, 1, 1), inNewYork(2024, 4, 1), QStringLiteral("1/1/24 - 3/31/24")}},
        DateOnlyCase{"shots taken two weeks ago", R{inNewYork(2024, 10, 14), inNewYork(2024, 10, 21),
                                                   QStringLiteral("10/14/24 - 10/20/24")}},
        DateOnlyCase{"screenshots since October 2024", R{inNewYork(2024, 10, 1), inNewYork(2024, 11, 4),
                                                        QStringLiteral("10/1/24 - 11/3/24")}},
        DateOnlyCase{"invoice 2025", std::nullopt},
        DateOnlyCase{"screenshots", std::nullopt}));

// Standalone means that no further digit touches the four, and both ends of the range are strict.
TEST(DateQueryResolver, ExplicitYearIsTheFirstStandaloneYearOf1900To2099) {
    EXPECT_EQ(explicitYear(QStringLiteral("march 2023")), 2023);
    // The first year in the text wins, not the latest one.
    EXPECT_EQ(explicitYear(QStringLiteral("from 1999 to 2005")), 1999);
    // A hyphen ends the number, so the year of an ISO date counts.
    EXPECT_EQ(explicitYear(QStringLiteral("2024-03-05")), 2024);
    // "12024" contains 2024 but is one longer number; 1899 and 2100 lie just outside the range on
    // either side.
    EXPECT_EQ(explicitYear(QStringLiteral("12024 and 1899 and 2100")), std::nullopt);
    EXPECT_EQ(explicitYear(QStringLiteral("no year")), std::nullopt);
}

} // namespace
} // namespace glimmerdeck::assistant
