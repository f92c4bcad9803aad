/*
 * Converts days to UTC instants and back through one ICU calendar held in the state. Every call
 * overwrites that calendar's fields, even in const methods, so no result depends on an earlier
 * call.
 */
#include "platform/dates/GregorianCalendar.h"

#include "platform/dates/IcuConversions.h"

#include <QTimeZone>

namespace glimmerdeck::platform {

struct GregorianCalendar::State {
    std::unique_ptr<icu::Calendar> calendar;
};

namespace {

void setDay(icu::Calendar& calendar, const CalendarDay& day) {
    // Drops the time of day left by a previous call; without this the result would not be the
    // start of the day.
    calendar.clear();
    // ICU counts months from 0, hence the shift here and back in readDay.
    calendar.set(day.year, day.month - 1, day.day);
}

CalendarDay readDay(const icu::Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    return {calendar.get(UCAL_YEAR, status), calendar.get(UCAL_MONTH, status) + 1, calendar.get(UCAL_DATE, status)};
}

} // namespace

GregorianCalendar::GregorianCalendar(const CalendarLocale& calendar) : m_state(std::make_unique<State>(State{makeGregorianCalendar(calendar)})) {}
// Defined here because State is incomplete in the header.
GregorianCalendar::~GregorianCalendar() = default;
GregorianCalendar::GregorianCalendar(GregorianCalendar&&) noexcept = default;
GregorianCalendar& GregorianCalendar::operator=(GregorianCalendar&&) noexcept = default;

std::optional<QDateTime> GregorianCalendar::startOfDay(const CalendarDay& day) const {
    setDay(*m_state->calendar, day);
    UErrorCode status = U_ZERO_ERROR;
    const UDate instant = m_state->calendar->getTime(status);
    // The lenient calendar turns 30 February 2025 into 2 March, so the day read back differs and
    // is refused.
    if (U_FAILURE(status) || readDay(*m_state->calendar) != day) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(instant), QTimeZone::utc());
}

std::optional<CalendarDay> GregorianCalendar::day(const QDateTime& instant) const {
    if (!instant.isValid()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    m_state->calendar->setTime(static_cast<UDate>(instant.toMSecsSinceEpoch()), status);
    if (U_FAILURE(status)) return std::nullopt;
    return readDay(*m_state->calendar);
}

CalendarDay GregorianCalendar::addingDays(const CalendarDay& day, int offset) const {
    setDay(*m_state->calendar, day);
    UErrorCode status = U_ZERO_ERROR;
    // Moves by calendar days, not by 24-hour steps, so a clock change cannot shift the resulting
    // day.
    m_state->calendar->add(UCAL_DATE, offset, status);
    return readDay(*m_state->calendar);
}

} // namespace glimmerdeck::platform
