#pragma once

#include "core/Clock.h"
#include "platform/dates/CalendarLocale.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>

namespace glimmerdeck::platform {

// One date expression found in a text.
struct DetectedDate {
    qsizetype position = 0; // UTF-16 offset of the expression in the text
    qsizetype length = 0;   // UTF-16 code units
    QDateTime date;         // first instant of the named day in the calendar's time zone
    std::chrono::seconds duration{0}; // zero for a single day; a range's span to its last day's start
    bool spansWholeText = false;      // the expression is the whole text, nothing before or after it
};

// Finds the days that a text names, in these forms (letters in any case, numbers in ASCII digits):
//   today, yesterday, tomorrow (relative to the current wall time);
//   <month> <day>[,] [<year>]   "March 5", "mar. 5th, 2024";
//   <day> <month> [<year>]      "5 March 2024", "5. März";
//   <day>.<month>.<yy|yyyy>     "5.3.24", "05.03.2024";
//   <a>/<b>[/<yy|yyyy>]         "3/5/24": month first where the locale writes it so (en_US), day first
//                               otherwise; a pair that fits only one order ("13/5") is read that way;
//   <yyyy>-<M>-<d>, <yyyy>/<M>/<d>  "2024-03-05";
//   ranges of two such days: "X to Y" (also until, through, till, bis), "X - Y" (hyphen or dash,
//   spaced or not) and "between X and Y", found as one expression whose date is the earlier day and
//   whose duration reaches the later one, whichever is written first.
// Month names are those of MonthNames (the locale's four forms and English); a day may carry its
// English ordinal ending (1st, 2nd, 3rd, 5th); a year is four digits, except the two-digit year of
// the dotted and slashed forms (expandTwoDigitYear). A day named without a year falls in the current
// year, or the next year that has it (29 February). Days the calendar does not have (30 February) are
// no dates. An expression must stand apart from letters and digits around it. Thread-safe.
class DateDetector {
public:
    explicit DateDetector(std::shared_ptr<Clock> clock);

    // The process's detector, on the system clock; made on first use.
    static const DateDetector& shared();

    // Every date expression of the text, left to right, not overlapping; relative days count from
    // the clock's wall time, or from `now`.
    QList<DetectedDate> dates(const QString& text, const CalendarLocale& calendar) const;
    QList<DetectedDate> dates(const QString& text, const CalendarLocale& calendar, const QDateTime& now) const;

    // A two-digit year (0–99) in the century that readers assume: below 70 it is 20xx, otherwise
    // 19xx (69 is 2069, 70 is 1970). Larger years are returned as they are.
    static int expandTwoDigitYear(int year);

private:
    std::shared_ptr<Clock> m_clock;
};

} // namespace glimmerdeck::platform
