/*
 * Checks which phrases the date detector reads as dates, where in the text it places them and
 * which days they stand for. Clocks are fixed at a chosen instant, so phrases without a year and
 * words such as "yesterday" have known answers. One large table covers the phrasings; smaller
 * tests cover positions, ranges, missing days and time zones. A result carries the start of its
 * first day and a duration that reaches the start of its last day, so a single day has duration 0.
 */
#include "core/VirtualClock.h"
#include "platform/dates/DateDetector.h"
#include "platform/dates/GregorianCalendar.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>

namespace glimmerdeck::platform {

// gtest looks for printers in the namespace of the printed type, so this one stays outside the
// unnamed namespace below. Numbers are not padded: 5 March 2024 prints as 2024-3-5.
void PrintTo(const CalendarDay& day, std::ostream* out) { *out << day.year << '-' << day.month << '-' << day.day; }

namespace {

// The locale settles the order of 3/5/2024 (5 March in en_US, 3 May in en_GB) and adds local month
// names; the zone settles at which instant a day starts.
const CalendarLocale newYork{QStringLiteral("en_US"), QStringLiteral("America/New_York")};
const CalendarLocale berlin{QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin")};
const CalendarLocale london{QStringLiteral("en_GB"), QStringLiteral("Europe/London")};

// Nothing here advances the clock, so "now" stays at the given instant for the whole test.
DateDetector detectorAt(const QDateTime& now) { return DateDetector(std::make_shared<VirtualClock>(now)); }

// 15 June 2024, noon in New York.
const QDateTime midJune = QDateTime(QDate(2024, 6, 15), QTime(16, 0), QTimeZone::utc());

// A detected date reduced to fields that are easy to write down in a test: the instant becomes the
// calendar day it falls on in the given calendar. Position and length count QString units, so an
// umlaut counts as one.
struct Found {
    qsizetype position;
    qsizetype length;
    CalendarDay day;
    bool spansWholeText;
};

std::vector<Found> found(const DateDetector& detector, const QString& text, const CalendarLocale& calendar) {
    std::vector<Found> result;
    for (const DetectedDate& date : detector.dates(text, calendar)) {
        // Callers of this helper expect single days; a range has a duration above 0 and fails
        // here.
        EXPECT_EQ(date.duration, std::chrono::seconds(0)) << text.toStdString();
        result.push_back({date.position, date.length, GregorianCalendar(calendar).day(date.date).value(),
                          date.spansWholeText});
    }
    return result;
}

void expectFound(const std::vector<Found>& actual, const std::vector<Found>& expected, const QString& text) {
    // Leaves this helper before the loop could index past the end of the shorter list. The calling
    // test itself goes on.
    ASSERT_EQ(actual.size(), expected.size()) << text.toStdString();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].position, expected[i].position) << text.toStdString();
        EXPECT_EQ(actual[i].length, expected[i].length) << text.toStdString();
        EXPECT_EQ(actual[i].day, expected[i].day) << text.toStdString();
        EXPECT_EQ(actual[i].spansWholeText, expected[i].spansWholeText) << text.toStdString();
    }
}

// Wednesday 11 March 2026, noon in New York: the "now" of the periods counted from today.
const QDateTime midMarch = QDateTime(QDate(2026, 3, 11), QTime(16, 0), QTimeZone::utc());

// One phrasing: the part of it that is the date expression and the days it names, first to last; no
// expression for a text that names no date.
struct FormCase {
    // Group label, used in the failure trace and not in the checks.
    const char* form;
    const char* text;
    const char* expression;
    QDate first{};
    // The last day is included: March 2026 ends on the 31st, not on 1 April.
    QDate last{};
    // Month-first order and English names unless a row says otherwise.
    CalendarLocale calendar = newYork;
};

QDate on(int year, int month, int day) { return QDate(year, month, day); }

// A single day is a period whose first and last day are the same, which makes the expected
// duration 0.
FormCase day(const char* form, const char* text, const char* expression, QDate date, CalendarLocale calendar = newYork) {
    return {form, text, expression, date, date, calendar};
}
// The two dates stay invalid; the loop moves on from such a row before it reads them.
FormCase none(const char* text) { return {"no date", text, nullptr}; }

// Rows without a year pin how one is chosen. A plain day takes the current year even if it is
// still to come: "December 31st" is in 2026. "since" and "after" need a start already reached, so
// "since May" begins in May 2025. In a range the year written at one end serves the other, moved
// by one where the order needs it: "December to February 2026" starts in December 2025. Two ends
// without a year are put in order instead, so "march 5 to march 1" runs from the 1st to the 5th.
TEST(DateDetectorTest, ReadsThePeriodsPeopleWriteAndNoOtherNumbers) {
    // Today is Wednesday 11 March 2026. "ago" with a unit longer than a day names the whole
    // calendar unit: two weeks back is 25 February, so the answer is its week, 23 February to 1
    // March. "last 2 weeks" instead counts 14 days that end today, 26 February to 11 March. "last"
    // with a weekday or month name skips the current one: "last Wednesday" is 4 March and "last
    // March" is in 2025.
    const DateDetector detector = detectorAt(midMarch);
    // Small changes in wording change the result. With slashes the locale sets the order unless
    // only one order fits: 14/3/2026 is 14 March even in en_US. With dots the day comes first in
    // any of the locales used. "week of Nov 12, 2025" goes back to Monday the 10th, but "week
    // starting 12 November 2025" runs from the 12th to the 18th. The expression leaves out a
    // leading "from" or "in", yet keeps "between", "since" and "before", and keeps "from" when
    // "onwards" closes the phrase.
    const FormCase cases[] = {
        // Days.
        day("day", "2026-03-14", "2026-03-14", on(2026, 3, 14)),
        day("day", "2026/3/14", "2026/3/14", on(2026, 3, 14)),
        day("day", "2024/3/5", "2024/3/5", on(2024, 3, 5), berlin),
        day("day", "14 March 2026", "14 March 2026", on(2026, 3, 14)),
        day("day", "5 March 2024", "5 March 2024", on(2024, 3, 5)),
        day("day", "March 14, 2026", "March 14, 2026", on(2026, 3, 14)),
        day("day", "march 5 2023", "march 5 2023", on(2023, 3, 5)),
        day("day", "Mar. 5th, 2023", "Mar. 5th, 2023", on(2023, 3, 5)),
        day("day", "3/14/2026", "3/14/2026", on(2026, 3, 14)),
        day("day", "3/14/26", "3/14/26", on(2026, 3, 14)),
        day("day", "14/3/2026", "14/3/2026", on(2026, 3, 14)), // a pair that fits one order only
        day("day", "5/13/2024", "5/13/2024", on(2024, 5, 13), london),
        day("day", "3/5/2024", "3/5/2024", on(2024, 3, 5)),          // en_US writes the month first
        day("day", "3/5/2024", "3/5/2024", on(2024, 5, 3), london),  // en_GB the day first
        day("day", "3/5", "3/5", on(2026, 3, 5)),
        day("day", "3-14-2026", "3-14-2026", on(2026, 3, 14)),
        day("day", "14.3.2026", "14.3.2026", on(2026, 3, 14)),
        day("day", "5.3.24", "5.3.24", on(2024, 3, 5)),
        day("day", "5.3.69", "5.3.69", on(2069, 3, 5)),
        day("day", "5.3.70", "5.3.70", on(1970, 3, 5)),
        day("day", "05.03.2024", "05.03.2024", on(2024, 3, 5), berlin),
        day("day", "5. März 2024", "5. März 2024", on(2024, 3, 5), berlin),
        day("day", "5 mär", "5 mär", on(2026, 3, 5), berlin),
        day("day", "march 5", "march 5", on(2026, 3, 5), berlin), // English names in every locale
        day("day", "Saturday, March 14, 2026", "Saturday, March 14, 2026", on(2026, 3, 14)),
        day("day", "Sat 14 Mar 2026", "Sat 14 Mar 2026", on(2026, 3, 14)),
        day("day", "Tuesday 3 March", "Tuesday 3 March", on(2026, 3, 3)),
        day("day", "the 3rd of March", "the 3rd of March", on(2026, 3, 3)),
        day("day", "the 3rd of March 2025", "the 3rd of March 2025", on(2025, 3, 3)),
        day("day", "March the 3rd", "March the 3rd", on(2026, 3, 3)),
        day("day", "1st may", "1st may", on(2026, 5, 1)),
        day("day", "December 31st", "December 31st", on(2026, 12, 31)), // this year's, though still to come
        day("day", "feb 29", "feb 29", on(2028, 2, 29)),                 // the next year that has it
        day("day", "screenshots from 14 March 2026", "14 March 2026", on(2026, 3, 14)),
        day("day", "taken on 2026-03-14 please", "2026-03-14", on(2026, 3, 14)),
        day("day", "today", "today", on(2026, 3, 11)),
        day("day", "Yesterday", "Yesterday", on(2026, 3, 10)),
        day("day", "TOMORROW", "TOMORROW", on(2026, 3, 12)),
        day("day", "the day before yesterday", "the day before yesterday", on(2026, 3, 9)),
        // Months with their year.
        {"month", "March 2026", "March 2026", on(2026, 3, 1), on(2026, 3, 31)},
        {"month", "Mar 2026", "Mar 2026", on(2026, 3, 1), on(2026, 3, 31)},
        {"month", "Mar. 2026", "Mar. 2026", on(2026, 3, 1), on(2026, 3, 31)},
        {"month", "March, 2026", "March, 2026", on(2026, 3, 1), on(2026, 3, 31)},
        {"month", "March of 2026", "March of 2026", on(2026, 3, 1), on(2026, 3, 31)},
        {"month", "2026-03", "2026-03", on(2026, 3, 1), on(2026, 3, 31)},
        {"month", "03/2026", "03/2026", on(2026, 3, 1), on(2026, 3, 31)},
        {"month", "3/2026", "3/2026", on(2026, 3, 1), on(2026, 3, 31)},
        {"month", "screenshots taken in 2025-08", "2025-08", on(2025, 8, 1), on(2025, 8, 31)},
        {"month", "in February 2024", "February 2024", on(2024, 2, 1), on(2024, 2, 29)},
        {"month", "sept 2025", "sept 2025", on(2025, 9, 1), on(2025, 9, 30)},
        {"month", "DECEMBER 2025", "DECEMBER 2025", on(2025, 12, 1), on(2025, 12, 31)},
        {"month", "märz 2025", "märz 2025", on(2025, 3, 1), on(2025, 3, 31), berlin},
        // Years.
        {"year", "2025", "2025", on(2025, 1, 1), on(2025, 12, 31)},
        {"year", "in 2025", "2025", on(2025, 1, 1), on(2025, 12, 31)},
        {"year", "during 2024", "2024", on(2024, 1, 1), on(2024, 12, 31)},
        {"year", "screenshots from 1999", "1999", on(1999, 1, 1), on(1999, 12, 31)},
        {"year", "the year 2025", "2025", on(2025, 1, 1), on(2025, 12, 31)},
        // Weeks: Monday to Sunday, numbered as ISO 8601 numbers them.
        {"week", "the week of 10 November 2025", "the week of 10 November 2025", on(2025, 11, 10), on(2025, 11, 16)},
        {"week", "week of Nov 12, 2025", "week of Nov 12, 2025", on(2025, 11, 10), on(2025, 11, 16)},
        {"week", "the week of March 3", "the week of March 3", on(2026, 3, 2), on(2026, 3, 8)},
        {"week", "the week starting 12 November 2025", "the week starting 12 November 2025", on(2025, 11, 12), on(2025, 11, 18)},
        {"week", "week beginning Monday 10 November 2025", "week beginning Monday 10 November 2025", on(2025, 11, 10), on(2025, 11, 16)},
        {"week", "week 46 of 2025", "week 46 of 2025", on(2025, 11, 10), on(2025, 11, 16)},
        {"week", "week 46, 2025", "week 46, 2025", on(2025, 11, 10), on(2025, 11, 16)},
        {"week", "week 1 2026", "week 1 2026", on(2025, 12, 29), on(2026, 1, 4)},
        {"week", "week 53 of 2026", "week 53 of 2026", on(2026, 12, 28), on(2027, 1, 3)},
        {"week", "2025-W46", "2025-W46", on(2025, 11, 10), on(2025, 11, 16)},
        {"week", "week 10", "week 10", on(2026, 3, 2), on(2026, 3, 8)},
        // Quarters and halves.
        {"quarter", "Q1 2026", "Q1 2026", on(2026, 1, 1), on(2026, 3, 31)},
        {"quarter", "Q1 of 2026", "Q1 of 2026", on(2026, 1, 1), on(2026, 3, 31)},
        {"quarter", "q3, 2025", "q3, 2025", on(2025, 7, 1), on(2025, 9, 30)},
        {"quarter", "Q1-2026", "Q1-2026", on(2026, 1, 1), on(2026, 3, 31)},
        {"quarter", "2025 Q4", "2025 Q4", on(2025, 10, 1), on(2025, 12, 31)},
        {"quarter", "2025-Q2", "2025-Q2", on(2025, 4, 1), on(2025, 6, 30)},
        {"quarter", "Q2", "Q2", on(2026, 4, 1), on(2026, 6, 30)},
        {"quarter", "the first quarter of 2026", "the first quarter of 2026", on(2026, 1, 1), on(2026, 3, 31)},
        {"quarter", "the 2nd quarter of 2025", "the 2nd quarter of 2025", on(2025, 4, 1), on(2025, 6, 30)},
        {"quarter", "fourth quarter 2025", "fourth quarter 2025", on(2025, 10, 1), on(2025, 12, 31)},
        {"quarter", "the last quarter of 2025", "the last quarter of 2025", on(2025, 10, 1), on(2025, 12, 31)},
        {"half", "H1 2026", "H1 2026", on(2026, 1, 1), on(2026, 6, 30)},
        {"half", "H2 2025", "H2 2025", on(2025, 7, 1), on(2025, 12, 31)},
        {"half", "2025 H2", "2025 H2", on(2025, 7, 1), on(2025, 12, 31)},
        {"half", "the first half of 2025", "the first half of 2025", on(2025, 1, 1), on(2025, 6, 30)},
        {"half", "the second half of 2025", "the second half of 2025", on(2025, 7, 1), on(2025, 12, 31)},
        // Ranges: a year written once serves both ends; a day number or month name alone takes the rest
        // from the other end.
        {"range", "between April and June 2025", "between April and June 2025", on(2025, 4, 1), on(2025, 6, 30)},
        {"range", "from 3 March to 10 March 2026", "3 March to 10 March 2026", on(2026, 3, 3), on(2026, 3, 10)},
        {"range", "March 3\u201310, 2026", "March 3\u201310, 2026", on(2026, 3, 3), on(2026, 3, 10)},
        {"range", "March 3-10, 2026", "March 3-10, 2026", on(2026, 3, 3), on(2026, 3, 10)},
        {"range", "3\u201310 March 2026", "3\u201310 March 2026", on(2026, 3, 3), on(2026, 3, 10)},
        {"range", "between 3 and 10 March 2026", "between 3 and 10 March 2026", on(2026, 3, 3), on(2026, 3, 10)},
        {"range", "from the 3rd to the 10th of March", "the 3rd to the 10th of March", on(2026, 3, 3), on(2026, 3, 10)},
        {"range", "April to June 2025", "April to June 2025", on(2025, 4, 1), on(2025, 6, 30)},
        {"range", "Apr\u2013Jun 2025", "Apr\u2013Jun 2025", on(2025, 4, 1), on(2025, 6, 30)},
        {"range", "from January to March 2026", "January to March 2026", on(2026, 1, 1), on(2026, 3, 31)},
        {"range", "between March 2025 and May 2025", "between March 2025 and May 2025", on(2025, 3, 1), on(2025, 5, 31)},
        {"range", "between 2024 and 2025", "between 2024 and 2025", on(2024, 1, 1), on(2025, 12, 31)},
        {"range", "2024-2025", "2024-2025", on(2024, 1, 1), on(2025, 12, 31)},
        {"range", "2024 to 2025", "2024 to 2025", on(2024, 1, 1), on(2025, 12, 31)},
        {"range", "Q1 to Q3 2026", "Q1 to Q3 2026", on(2026, 1, 1), on(2026, 9, 30)},
        {"range", "week 46 to week 48 of 2025", "week 46 to week 48 of 2025", on(2025, 11, 10), on(2025, 11, 30)},
        {"range", "December to February 2026", "December to February 2026", on(2025, 12, 1), on(2026, 2, 28)},
        {"range", "from December 2025 to February", "December 2025 to February", on(2025, 12, 1), on(2026, 2, 28)},
        {"range", "Dec 20 to Jan 5, 2026", "Dec 20 to Jan 5, 2026", on(2025, 12, 20), on(2026, 1, 5)},
        {"range", "2026-03-01 to 2026-03-05", "2026-03-01 to 2026-03-05", on(2026, 3, 1), on(2026, 3, 5)},
        {"range", "March 1 through March 5", "March 1 through March 5", on(2026, 3, 1), on(2026, 3, 5)},
        {"range", "march 5 to march 1", "march 5 to march 1", on(2026, 3, 1), on(2026, 3, 5)}, // written backwards
        {"range", "from 1 May 2025 until 31 May 2025", "1 May 2025 until 31 May 2025", on(2025, 5, 1), on(2025, 5, 31)},
        {"range", "10 March - 20 March 2025", "10 March - 20 March 2025", on(2025, 3, 10), on(2025, 3, 20)},
        {"range", "between yesterday and today", "between yesterday and today", on(2026, 3, 10), on(2026, 3, 11)},
        // Ranges open on one side, up to today or from 1 January 1970.
        {"open range", "since March 2026", "since March 2026", on(2026, 3, 1), on(2026, 3, 11)},
        {"open range", "since 1 March", "since 1 March", on(2026, 3, 1), on(2026, 3, 11)},
        {"open range", "since May", "since May", on(2025, 5, 1), on(2026, 3, 11)}, // the latest May begun
        {"open range", "after 10 May", "after 10 May", on(2025, 5, 11), on(2026, 3, 11)},
        {"open range", "after February 2026", "after February 2026", on(2026, 3, 1), on(2026, 3, 11)},
        {"open range", "after Q3 2025", "after Q3 2025", on(2025, 10, 1), on(2026, 3, 11)},
        {"open range", "since yesterday", "since yesterday", on(2026, 3, 10), on(2026, 3, 11)},
        {"open range", "from November 2025 onwards", "from November 2025 onwards", on(2025, 11, 1), on(2026, 3, 11)},
        {"open range", "2026 onwards", "2026 onwards", on(2026, 1, 1), on(2026, 3, 11)},
        {"open range", "before 2026", "before 2026", on(1970, 1, 1), on(2025, 12, 31)},
        {"open range", "before 10 May 2025", "before 10 May 2025", on(1970, 1, 1), on(2025, 5, 9)},
        {"open range", "prior to March 2026", "prior to March 2026", on(1970, 1, 1), on(2026, 2, 28)},
        {"open range", "until 31 January 2026", "until 31 January 2026", on(1970, 1, 1), on(2026, 1, 31)},
        // Counted from today: "<n> days ago" is the day, a longer unit the week, month or year that holds it.
        day("relative", "3 days ago", "3 days ago", on(2026, 3, 8)),
        day("relative", "three days ago", "three days ago", on(2026, 3, 8)),
        day("relative", "a day ago", "a day ago", on(2026, 3, 10)),
        day("relative", "screenshots from 10 days ago", "10 days ago", on(2026, 3, 1)),
        {"relative", "two weeks ago", "two weeks ago", on(2026, 2, 23), on(2026, 3, 1)},
        {"relative", "1 week ago", "1 week ago", on(2026, 3, 2), on(2026, 3, 8)},
        {"relative", "a month ago", "a month ago", on(2026, 2, 1), on(2026, 2, 28)},
        {"relative", "3 months ago", "3 months ago", on(2025, 12, 1), on(2025, 12, 31)},
        {"relative", "2 years ago", "2 years ago", on(2024, 1, 1), on(2024, 12, 31)},
        day("relative", "last Tuesday", "last Tuesday", on(2026, 3, 10)),
        day("relative", "last Wednesday", "last Wednesday", on(2026, 3, 4)), // today is one: a week ago
        day("relative", "last thursday", "last thursday", on(2026, 3, 5)),
        day("relative", "this past Monday", "this past Monday", on(2026, 3, 9)),
        {"relative", "last year", "last year", on(2025, 1, 1), on(2025, 12, 31)},
        {"relative", "previous year", "previous year", on(2025, 1, 1), on(2025, 12, 31)},
        {"relative", "this year", "this year", on(2026, 1, 1), on(2026, 12, 31)},
        {"relative", "last quarter", "last quarter", on(2025, 10, 1), on(2025, 12, 31)},
        {"relative", "this quarter", "this quarter", on(2026, 1, 1), on(2026, 3, 31)},
        {"relative", "previous week", "previous week", on(2026, 3, 2), on(2026, 3, 8)},
        {"relative", "previous month", "previous month", on(2026, 2, 1), on(2026, 2, 28)},
        {"relative", "last March", "last March", on(2025, 3, 1), on(2025, 3, 31)}, // not this one, under way
        {"relative", "last December", "last December", on(2025, 12, 1), on(2025, 12, 31)},
        {"relative", "the past week", "past week", on(2026, 3, 5), on(2026, 3, 11)},
        {"relative", "past year", "past year", on(2025, 3, 12), on(2026, 3, 11)},
        {"relative", "last 2 weeks", "last 2 weeks", on(2026, 2, 26), on(2026, 3, 11)},
        {"relative", "last three days", "last three days", on(2026, 3, 9), on(2026, 3, 11)},
        {"relative", "past three months", "past three months", on(2025, 12, 12), on(2026, 3, 11)},
        // Numbers that are no dates: amounts, versions, order numbers, times of day, counts.
        none("$2025"), none("2025 USD"), none("\u20AC1999"), none("2025%"), none("2025.50"), none("1,999"),
        none("$1,234.56"), none("2025 km"), none("12.5 GB"), none("3.14"), none("version 2.12"), none("v2.12.1"),
        none("version 2.12.24"), none("order 20260314"), none("INV-20260314"), none("order #20260314"),
        none("ref20260314x"), none("20260314"), none("INV-2026-03"), none("10:30"), none("3:45 pm"),
        none("at 14:00"), none("12:30:45"), none("5pm"), none("issue 2025"), none("port 2025"), none("no. 2025"),
        none("#2025"), none("page 3 of 10"), none("3 days"), none("the 3rd"), none("week 54"), none("H1"),
        none("Q5"), none("13/13/2026"), none("2026-13"), none("2026-3"), none("2026-02-30"), none("1850"),
        none("2100"), none("12345"), none("march5"), none("last"),
    };
    // Both kinds of row are counted so that the end of the test can tell whether the table was
    // really worked through.
    int phrasings = 0;
    int nonDates = 0;
    for (const FormCase& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(std::string(c.form) + ": " + c.text);
        const QList<DetectedDate> dates = detector.dates(text, c.calendar);
        // These rows show what rules a number out: a currency, unit or percent sign beside it, a
        // word such as "order", "issue" or "version" before it, or digits in no accepted shape.
        // Near misses matter most: "2026-03" is a month but "2026-3" is not, "Q2" may lack its
        // year but "H1" may not, and 1999 is a year while 1850 and 2100 are not.
        if (!c.expression) {
            ++nonDates;
            // gtest evaluates the streamed message only when the check fails, so dates[0] is not
            // read from an empty list.
            EXPECT_TRUE(dates.isEmpty()) << text.mid(dates[0].position, dates[0].length).toStdString();
            continue;
        }
        ++phrasings;
        // More than one result means a phrase was split, for example a range read as two days. The
        // check also guards the dates[0] reads below.
        ASSERT_EQ(dates.size(), 1);
        const GregorianCalendar calendar(c.calendar);
        const auto dayOf = [](const QDate& date) { return CalendarDay{date.year(), date.month(), date.day()}; };
        // Compares the found piece of text itself, so a row needs no hand-counted positions, even
        // with an en dash or an umlaut in it.
        EXPECT_EQ(text.mid(dates[0].position, dates[0].length), QString::fromUtf8(c.expression));
        // An instant without a calendar day becomes an empty CalendarDay, which shows up as a
        // plain mismatch with the row's day.
        EXPECT_EQ(calendar.day(dates[0].date).value_or(CalendarDay{}), dayOf(c.first));
        // Date plus duration lands on the start of the last day, not on its end. For "March 2026"
        // that is the start of 31 March, 30 days on and one hour less in New York, where summer
        // time begins on 8 March.
        EXPECT_EQ(calendar.day(dates[0].date.addSecs(dates[0].duration.count())).value_or(CalendarDay{}), dayOf(c.last));
        // The day alone would also match an instant later in it; the result must be the day's
        // first instant.
        EXPECT_EQ(dates[0].date, calendar.startOfDay(dayOf(c.first)));
        // False as soon as a word is left outside: "in 2025" yields "2025" and so does not span
        // the text.
        EXPECT_EQ(dates[0].spansWholeText, QString::fromUtf8(c.expression) == text);
    }
    // Lower bounds, so rows can be added freely while a table cut down by mistake is noticed.
    EXPECT_GE(phrasings, 120);
    EXPECT_GE(nonDates, 30);
}

TEST(DateDetectorTest, OrdinalEndingsMustFitTheDay) {
    const DateDetector detector = detectorAt(midJune);
    // 11, 12 and 13 take "th" although they end in 1, 2 and 3, while 21, 22 and 23 go back to
    // "st", "nd" and "rd".
    for (const char* fitting : {"march 1st", "march 2nd", "march 3rd", "march 5th", "march 11th", "march 12th",
                                "march 13th", "march 21st", "march 22nd", "march 23rd"})
        EXPECT_EQ(detector.dates(QString::fromLatin1(fitting), newYork).size(), 1u) << fitting;
    // A wrong ending rejects the whole phrase; it is not cut back to "march 2". In "march 5pm" the
    // 5 belongs to a time of day.
    for (const char* wrong : {"march 2st", "march 11st", "march 1th", "march 5pm"})
        EXPECT_TRUE(detector.dates(QString::fromLatin1(wrong), newYork).isEmpty()) << wrong;
}

TEST(DateDetectorTest, FindsDatesInsideTextAndOnlyWhereTheyStandApart) {
    const DateDetector detector = detectorAt(midJune);
    const QString paid = QStringLiteral("paid on March 5, 2024 by card");
    // "paid on " is 8 characters long and "March 5, 2024" is 13. Here the comma belongs to the
    // date because a year follows it.
    expectFound(found(detector, paid, newYork), {{8, 13, {2024, 3, 5}, false}}, paid);
    const QString range = QStringLiteral("from 5.3.24 to (7.3.24)");
    // The bracket after "to" keeps the two days from joining into a range, so two dates are found.
    // The second starts at 16, inside the bracket.
    expectFound(found(detector, range, newYork), {{5, 6, {2024, 3, 5}, false}, {16, 6, {2024, 3, 7}, false}}, range);
    // A list, its commas glued or not.
    const QString list = QStringLiteral("2024-03-01,2024-03-05; march 7");
    // The first date and its comma take 11 characters, the second with "; " takes 12, hence
    // positions 11 and 23. The last date has no year and takes 2024 from the clock.
    expectFound(found(detector, list, newYork),
                {{0, 10, {2024, 3, 1}, false}, {11, 10, {2024, 3, 5}, false}, {23, 7, {2024, 3, 7}, false}}, list);
    // A comma without a year after it stays outside the expression.
    const QString trailing = QStringLiteral("march 5, then");
    expectFound(found(detector, trailing, newYork), {{0, 7, {2024, 3, 5}, false}}, trailing);

    // A letter, digit or further number part attached to a date spoils all of it: "5.3.245" must
    // not be read as 5.3.24 with a 5 left over, nor "1/2/3/4" as its first three parts.
    for (const char* glued : {"march5", "x5 march", "1.5.3.24", "5.3.24.1", "5.3.245", "5.3.2", "todays", "marching 5",
                              "version 5.3.24b", "5.3.", "5 march2024", "2024-03-05x", "1/2/3/4",
                              "2024-3", "13/13/2024", "3/5/245", "2024-03-05-01"})
        EXPECT_TRUE(detector.dates(QString::fromLatin1(glued), newYork).isEmpty()) << glued;
}

TEST(DateDetectorTest, RangesAreOneExpressionFromTheEarlierDayToTheLaterOne) {
    const DateDetector detector = detectorAt(midJune);
    struct Case {
        const char* text;
        CalendarLocale calendar;
        qsizetype position;
        // Covers the whole range with its joining word: "march 1 to march 5" is one expression of
        // 18 characters.
        qsizetype length;
        QDateTime first;
        QDateTime last;
    };
    const QTimeZone newYorkZone("America/New_York");
    const QTimeZone berlinZone("Europe/Berlin");
    // Builds the expected instants with QTimeZone directly, independent of the GregorianCalendar
    // that the large table relies on.
    const auto nyDay = [&](int month, int day) { return QDateTime(QDate(2024, month, day), QTime(0, 0), newYorkZone); };
    const auto berlinDay = [&](int month, int day) { return QDateTime(QDate(2024, month, day), QTime(0, 0), berlinZone); };
    // "between" counts as part of the expression, so that row starts at 0 with length 27. "from"
    // does not: in the German row "shots from " is skipped and the range starts at 11.
    const Case cases[] = {
        {"march 1 to march 5", newYork, 0, 18, nyDay(3, 1), nyDay(3, 5)},
        {"2024-03-01 - 2024-03-05", newYork, 0, 23, nyDay(3, 1), nyDay(3, 5)},
        {"5.3.24-7.3.24", berlin, 0, 13, berlinDay(3, 5), berlinDay(3, 7)},
        {"between March 1 and March 5", newYork, 0, 27, nyDay(3, 1), nyDay(3, 5)},
        {"shots from 1. März bis 5. März please", berlin, 11, 19, berlinDay(3, 1), berlinDay(3, 5)},
        // Written backwards, the range still runs from the earlier day.
        {"march 5 to march 1", newYork, 0, 18, nyDay(3, 1), nyDay(3, 5)},
        {"between 2024-03-05 and 2024-03-01", newYork, 0, 33, nyDay(3, 1), nyDay(3, 5)},
        // Over a change to summer time the span is that of the days' first instants (one hour short).
        {"march 30 to april 1", berlin, 0, 19, berlinDay(3, 30), berlinDay(4, 1)},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // The year comes from the mid-June 2024 clock where a row has none, which is why the
        // expected instants are all in 2024.
        const QList<DetectedDate> dates = detector.dates(text, c.calendar);
        ASSERT_EQ(dates.size(), 1) << c.text;
        EXPECT_EQ(dates[0].position, c.position) << c.text;
        EXPECT_EQ(dates[0].length, c.length) << c.text;
        EXPECT_EQ(dates[0].date, c.first) << c.text;
        // Adds the duration in real seconds, so a span that ignored the change of clocks would end
        // an hour off in the Berlin summer time row.
        EXPECT_EQ(dates[0].date.addSecs(dates[0].duration.count()), c.last) << c.text;
        EXPECT_EQ(dates[0].spansWholeText, c.position == 0 && c.length == text.size()) << c.text;
    }
    // Berlin's clocks go forward on 31 March 2024, so the two days hold 47 hours: 172800 - 3600 =
    // 169200 seconds.
    EXPECT_EQ(detector.dates(QStringLiteral("march 30 to april 1"), berlin)[0].duration,
              std::chrono::seconds(2 * 86400 - 3600));
}

TEST(DateDetectorTest, ASeparatorWithoutASecondDateLeavesTheFirstAlone) {
    const DateDetector detector = detectorAt(midJune);
    // The day before the dangling word must come out as if the word were not there. The "between"
    // row shows that an opening word without a second date does no harm either.
    for (const char* text : {"march 5 to go", "march 5 -", "between march 5 and then", "march 5 to"}) {
        const QList<DetectedDate> dates = detector.dates(QString::fromLatin1(text), newYork);
        ASSERT_EQ(dates.size(), 1) << text;
        EXPECT_EQ(dates[0].duration, std::chrono::seconds(0)) << text;
        EXPECT_EQ(dates[0].date, QDateTime(QDate(2024, 3, 5), QTime(0, 0), QTimeZone("America/New_York"))) << text;
    }
}

TEST(DateDetectorTest, RelativeDaysCanCountFromAGivenInstant) {
    const DateDetector detector = detectorAt(midJune);
    // The third argument takes the place of the clock, which stands in June 2024. 17:00 UTC is
    // noon in New York on 10 January 2023, so yesterday is the 9th.
    const QList<DetectedDate> dates =
        detector.dates(QStringLiteral("yesterday"), newYork, QDateTime(QDate(2023, 1, 10), QTime(17, 0), QTimeZone::utc()));
    ASSERT_EQ(dates.size(), 1);
    EXPECT_EQ(dates[0].date, QDateTime(QDate(2023, 1, 9), QTime(0, 0), QTimeZone("America/New_York")));
}

TEST(DateDetectorTest, DaysTheCalendarLacksAreNoDates) {
    const DateDetector detector = detectorAt(midJune);
    // Such a day is dropped, not rolled over into the next month. "feb 30" fits no year, so
    // looking ahead to later years does not help it. "5.13.24" fails because dots put the day
    // first and there is no month 13, although 5/13/2024 is read as 13 May.
    for (const char* missing : {"feb 30", "30.2.2024", "31.4.24", "29.2.2023", "april 31", "0.3.24", "5.13.24", "march 32",
                                "2024-02-30", "2/30/2024"})
        EXPECT_TRUE(detector.dates(QString::fromLatin1(missing), newYork).isEmpty()) << missing;
    // The same day and month that fail in 2023 pass in 2024, a leap year.
    expectFound(found(detector, QStringLiteral("29.2.2024"), newYork), {{0, 9, {2024, 2, 29}, true}}, "leap day");
}

TEST(DateDetectorTest, ADayWithoutYearFallsInTheCurrentYearOrTheNextThatHasIt) {
    const DateDetector detector = detectorAt(QDateTime(QDate(2025, 1, 10), QTime(12, 0), QTimeZone::utc()));
    // 5 March is still ahead on 10 January 2025 and stays in that year; it is not moved back to
    // the last one that has passed.
    expectFound(found(detector, QStringLiteral("march 5"), newYork), {{0, 7, {2025, 3, 5}, true}}, "march 5");
    // 2025, 2026 and 2027 have no 29 February, so the search ends at 2028.
    expectFound(found(detector, QStringLiteral("feb 29"), newYork), {{0, 6, {2028, 2, 29}, true}}, "feb 29");
}

TEST(DateDetectorTest, RelativeDaysCountInTheCalendarsTimeZoneAndDatesStartAtLocalMidnight) {
    // 02:00 UTC on 15 June is still 14 June, 22:00 in New York, and already 15 June in Berlin.
    const DateDetector detector = detectorAt(QDateTime(QDate(2024, 6, 15), QTime(2, 0), QTimeZone::utc()));
    // It is still the 14th in New York, so yesterday is the 13th and starts at midnight there, not
    // at midnight UTC.
    const QList<DetectedDate> newYorkDates = detector.dates(QStringLiteral("yesterday"), newYork);
    ASSERT_EQ(newYorkDates.size(), 1);
    EXPECT_EQ(newYorkDates[0].date, QDateTime(QDate(2024, 6, 13), QTime(0, 0), QTimeZone("America/New_York")));
    // Same detector, same instant and same word: only the calendar passed in moves the answer on
    // by a day.
    const QList<DetectedDate> berlinDates = detector.dates(QStringLiteral("yesterday"), berlin);
    ASSERT_EQ(berlinDates.size(), 1);
    EXPECT_EQ(berlinDates[0].date, QDateTime(QDate(2024, 6, 14), QTime(0, 0), QTimeZone("Europe/Berlin")));
}

TEST(DateDetectorTest, TwoDigitYearsPivotBetween69And70) {
    struct Case {
        int year;
        int expanded;
    };
    // 0 to 69 become 2000 to 2069 and 70 to 99 become 1970 to 1999. From 100 on the number is
    // taken as a full year and comes back unchanged.
    for (const Case c : {Case{0, 2000}, {24, 2024}, {69, 2069}, {70, 1970}, {99, 1999}, {100, 100}, {2024, 2024}})
        EXPECT_EQ(DateDetector::expandTwoDigitYear(c.year), c.expanded) << c.year;
}

} // namespace
} // namespace glimmerdeck::platform
