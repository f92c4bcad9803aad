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
    std::chrono::seconds duration{0}; // zero for a single day (the only kind recognised)
    bool spansWholeText = false;      // the expression is the whole text, nothing before or after it
};

// Finds the days that a text names, in these forms (letters in any case, numbers in ASCII digits):
//   today, yesterday, tomorrow (relative to the clock's wall time);
//   <month> <day>[,] [<year>]   "March 5", "mar. 5th, 2024";
//   <day> <month> [<year>]      "5 March 2024", "5. März";
//   <day>.<month>.<yy|yyyy>     "5.3.24", "05.03.2024".
// Month names are those of MonthNames (the locale's four forms and English); a day may carry its
// English ordinal ending (1st, 2nd, 3rd, 5th); a year is four digits, except the two-digit year of
// the dotted form (expandTwoDigitYear). A day named without a year falls in the current year, or the
// next year that has it (29 February). Days the calendar does not have (30 February) are no dates.
// An expression must stand apart from letters and digits around it. Thread-safe.
class DateDetector {
public:
    explicit DateDetector(std::shared_ptr<Clock> clock);

    // The process's detector, on the system clock; made on first use.
    static const DateDetector& shared();

    // Every date expression of the text, left to right, not overlapping.
    QList<DetectedDate> dates(const QString& text, const CalendarLocale& calendar) const;

    // A two-digit year (0–99) in the century that readers assume: below 70 it is 20xx, otherwise
    // 19xx (69 is 2069, 70 is 1970). Larger years are returned as they are.
    static int expandTwoDigitYear(int year);

private:
    std::shared_ptr<Clock> m_clock;
};

} // namespace glimmerdeck::platform
