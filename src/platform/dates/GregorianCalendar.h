#pragma once

#include "platform/dates/CalendarLocale.h"

#include <QDateTime>

#include <memory>
#include <optional>

namespace glimmerdeck::platform {

// A day of the Gregorian calendar: year, month 1–12, day 1–31.
struct CalendarDay {
    int year = 0;
    int month = 0;
    int day = 0;

    friend bool operator==(const CalendarDay&, const CalendarDay&) = default;
};

// The Gregorian calendar in the time zone of a CalendarLocale: turns days into instants and back.
// Not thread-safe: use one instance on one thread at a time.
class GregorianCalendar {
public:
    explicit GregorianCalendar(const CalendarLocale& calendar);
    ~GregorianCalendar();
    GregorianCalendar(GregorianCalendar&&) noexcept;
    GregorianCalendar& operator=(GregorianCalendar&&) noexcept;

    // The first instant of the day (local midnight, or the first valid time when a clock change
    // skips midnight). Nothing for a day the calendar does not have: the day is made leniently and
    // read back, so 30 February, 31 April, month 13 or day 0 give nothing.
    std::optional<QDateTime> startOfDay(const CalendarDay& day) const;

    // The day on which the instant falls in the time zone; nothing for an invalid QDateTime.
    std::optional<CalendarDay> day(const QDateTime& instant) const;

    // The day `offset` days after `day` (before it for a negative offset).
    CalendarDay addingDays(const CalendarDay& day, int offset) const;

private:
    struct State; // the ICU calendar, kept out of this header
    std::unique_ptr<State> m_state;
};

} // namespace glimmerdeck::platform
