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
    QDateTime date;         // first instant of the first day named, in the calendar's time zone
    std::chrono::seconds duration{0}; // zero for a single day; else the span to the first instant of the last day
    bool spansWholeText = false;      // the expression is the whole text, nothing before or after it
};

// Finds the runs of whole days that a text names, in English and with the locale's month names:
//   a period of DatePeriodReader: a day, week, month, quarter, half or year as people write them, or
//   one counted from today ("3 days ago", "last Tuesday", "last year");
//   a range of two periods, "X to Y" (also until, through, thru, till, bis), "X - Y" (hyphen or dash,
//   spaced or not), "between X and Y", from the earlier period's first day to the later one's last,
//   whichever is written first; one end may be a month name or a day number alone ("April to June
//   2025", "March 3–10, 2026") and a year written at one end serves both;
//   a range open on one side: "since X" and "X onwards" (from X to today), "after X" (from the day
//   after X to today), "before X" and "until X" (from 1 January 1970 to the day before X, or to X's
//   last day).
// A number that is no date is left alone: an amount ("$2025", "2025 USD"), a version ("2.12"), a
// number glued to other words ("INV-20260314"), a time of day ("10:30"). Days the calendar does not
// have (30 February) are no dates. An expression must stand apart from letters and digits around it.
// Where the text leaves the year out, the reading a person means in a request for screenshots: a day
// alone falls in this year or the next that has it (29 February); any other period alone in this year;
// an open range's bound in the latest year in which it has begun by today (ended, after "after"); one
// end of a range in the other end's year, or the year before (after) it when it would otherwise come
// later (earlier) and in another month: "December to February 2026" starts in December 2025, while
// "5 to 1 March" is only written backwards. Thread-safe.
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
