/*
 * Places a written period in a given year as an inclusive run of days, using QDate arithmetic for
 * month lengths and leap years.
 */
#include "platform/dates/WrittenPeriod.h"

namespace glimmerdeck::platform {

namespace {

DaySpan months(int year, int firstMonth, int count) {
    const QDate first(year, firstMonth, 1);
    // The day before the next period starts is the last one: a quarter from 1 January reaches 1
    // April, then steps back to 31 March.
    return {first, first.addMonths(count).addDays(-1)};
}

// Monday is 1 and Sunday 7, so a Sunday goes back six days.
QDate mondayOf(const QDate& day) { return day.addDays(1 - day.dayOfWeek()); }

} // namespace

std::optional<DaySpan> WrittenPeriod::in(int inYear) const {
    // QDate's proleptic Gregorian calendar has no year 0; no text names one.
    if (inYear < 1 || inYear > 9999) return std::nullopt;
    switch (unit) {
    case Unit::day:
    case Unit::weekOfDay:
    case Unit::weekFromDay: {
        const QDate date(inYear, month, day);
        if (!date.isValid()) return std::nullopt;
        if (unit == Unit::day) return DaySpan{date, date};
        // The week may reach into a neighbouring year; only the named day must lie in inYear.
        const QDate first = unit == Unit::weekOfDay ? mondayOf(date) : date;
        return DaySpan{first, first.addDays(6)};
    }
    case Unit::isoWeek: {
        // Week 1 is the one that holds 4 January.
        const QDate first = mondayOf(QDate(inYear, 1, 4)).addDays(7 * (number - 1));
        int weekYear = 0;
        // Week 53 of 2025 would start on 29 December 2025, which belongs to week 1 of 2026, so it
        // is refused.
        if (number < 1 || first.weekNumber(&weekYear) != number || weekYear != inYear) return std::nullopt;
        return DaySpan{first, first.addDays(6)};
    }
    case Unit::month: return months(inYear, month, 1);
    // Quarter 4 starts in month 3 * 3 + 1 = 10.
    case Unit::quarter: return months(inYear, 3 * (number - 1) + 1, 3);
    case Unit::half: return months(inYear, 6 * (number - 1) + 1, 6);
    case Unit::year: return months(inYear, 1, 12);
    case Unit::placed: return placed;
    }
    return std::nullopt;
}

} // namespace glimmerdeck::platform
