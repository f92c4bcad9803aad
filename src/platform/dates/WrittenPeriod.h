#pragma once

#include <QDate>

#include <optional>

namespace glimmerdeck::platform {

// A run of whole days, `first` to `last` inclusive.
struct DaySpan {
    QDate first;
    QDate last;

    friend bool operator==(const DaySpan&, const DaySpan&) = default;
};

// A period as a text writes it: what it names and, when the text gives one, its year; placed in a
// year it becomes a run of days. Weeks run Monday to Sunday and are numbered as ISO 8601 numbers them.
struct WrittenPeriod {
    enum class Unit {
        day,         // month, day
        weekOfDay,   // the week that holds month/day
        weekFromDay, // seven days from month/day
        isoWeek,     // week `number` (1–53)
        month,       // month
        quarter,     // quarter `number` (1–4)
        half,        // half `number` (1–2)
        year,
        placed,      // `placed`: counted from today, no year moves it
    };
    Unit unit = Unit::day;
    std::optional<int> year{}; // absent when the text names none
    int month = 0;             // 1–12; 0 for a day number alone, whose month a range's other end gives
    int day = 0;
    int number = 0;
    DaySpan placed{};

    bool hasYear() const { return year || unit == Unit::placed; }
    bool namesDay() const { return unit == Unit::day || unit == Unit::weekOfDay || unit == Unit::weekFromDay; }

    // The days the period covers in `inYear` (its own year or today's, for the placed unit). Nothing for
    // a day that year lacks (29 February, 31 April) or a week 53 it does not have.
    std::optional<DaySpan> in(int inYear) const;
    // The days in the year the text names; requires hasYear().
    std::optional<DaySpan> span() const { return in(year.value_or(placed.first.year())); }
};

} // namespace glimmerdeck::platform
