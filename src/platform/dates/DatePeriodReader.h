#pragma once

#include "platform/dates/DateTokens.h"
#include "platform/dates/MonthNames.h"
#include "platform/dates/WrittenPeriod.h"

#include <QDate>

#include <optional>
#include <utility>

namespace glimmerdeck::platform {

// Reads the one period a text writes from a given token on (English words; month names as MonthNames
// knows them), the longest form that fits:
//   days     2026-03-14, 2026/3/14, 14.3.26, 3/14/2026 and 3/14 (the locale's order unless only one
//            fits), 3-14-2026 (month first), "14 March 2026", "March 14, 2026", "the 14th of March",
//            "March the 14th", each after a weekday or not ("Tuesday, 3 March");
//   months   "March 2026", "Mar. 2026", "March of 2026", 2026-03, 03/2026;
//   years    2026 (1900–2099), unless the number is an amount or a count: "$2026", "2026 USD",
//            "2026.5", "issue 2026";
//   weeks    "the week of <day>" (its Monday to Sunday), "the week starting <day>" (seven days from it),
//            "week 46 [of] 2025", 2025-W46;
//   quarters "Q1 [of] 2026", "2026 Q1", "the first quarter of 2026"; halves "H1 2026", "2026 H2",
//            "the second half of 2025";
//   counted from today: today, yesterday, tomorrow, "the day before yesterday"; "3 days ago" (that
//            day), "two weeks ago", "a month ago", "3 years ago" (the week, month or year that holds
//            the day so far back); "last Tuesday" (the latest before today); "last|previous
//            week|month|quarter|year" (the calendar one before this), "this ..." (the current one),
//            "past week|month|quarter|year" and "last|past <n> days|weeks|months|years" (that long up
//            to today); "last March" (the latest March before this month).
// A year is four digits; a count is digits or a number word (a, one … twelve). Holds references to
// its arguments; no state of its own.
class DatePeriodReader {
public:
    struct Read {
        WrittenPeriod period;
        qsizetype end = 0;    // the token after the period
        bool partial = false; // a month name or a day number alone, which only a range completes
    };

    DatePeriodReader(const DateTokens& tokens, const MonthNames& months, bool monthFirstNumbers, QDate today);

    // A period that stands as a date of its own.
    std::optional<Read> at(qsizetype i) const;
    // Also a month name alone, which an open range bounds ("since March").
    std::optional<Read> boundAt(qsizetype i) const;
    // Also a day number alone ("3–10 March", "March 3–10, 2026"), with the year after it if any, which
    // one end of a range takes from the other.
    std::optional<Read> partAt(qsizetype i) const;

private:
    std::optional<Read> relative(qsizetype i) const;
    std::optional<Read> lastOrThis(qsizetype i) const;
    std::optional<Read> week(qsizetype i) const;
    std::optional<Read> quarterOrHalf(qsizetype i) const;
    std::optional<Read> day(qsizetype i) const;
    std::optional<Read> dayForms(qsizetype i) const;
    std::optional<Read> iso(qsizetype i) const;
    std::optional<Read> dotted(qsizetype i) const;
    std::optional<Read> slashed(qsizetype i) const;
    std::optional<Read> dashed(qsizetype i) const;
    std::optional<Read> dayFirst(qsizetype i) const;
    std::optional<Read> monthFirst(qsizetype i) const;
    std::optional<Read> monthWithYear(qsizetype i) const;
    std::optional<Read> year(qsizetype i) const;
    std::optional<Read> monthAlone(qsizetype i) const;

    std::optional<int> month(qsizetype i) const;
    std::optional<int> weekday(qsizetype i) const;
    std::optional<std::pair<int, qsizetype>> count(qsizetype i) const;
    std::optional<qsizetype> afterOrdinal(qsizetype i, int value) const;
    std::optional<std::pair<qsizetype, int>> dayYearAfter(qsizetype i) const;
    std::optional<std::pair<qsizetype, int>> periodYearAfter(qsizetype i) const;
    std::optional<int> standingYear(qsizetype i) const;
    bool followsCountedThing(qsizetype i) const;
    qsizetype afterThe(qsizetype i) const;

    const DateTokens& m_tokens;
    const MonthNames& m_months;
    bool m_monthFirstNumbers;
    QDate m_today;
};

} // namespace glimmerdeck::platform
