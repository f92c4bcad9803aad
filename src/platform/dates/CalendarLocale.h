#pragma once

#include <QString>
#include <QTimeZone>

namespace glimmerdeck::platform {

// The calendar and locale that dates are read and written in: a locale id ("en_US", "de_DE") and a
// time zone id ("Europe/Berlin"); the calendar itself is always the Gregorian one. A plain value so
// that callers and tests can fix both; production passes current().
struct CalendarLocale {
    QString localeId;
    QString timeZoneId;

    // The process's default locale and time zone (ICU reads them from LANG/LC_* and TZ; the C locale
    // becomes en_US_POSIX).
    static CalendarLocale current();

    // The time zone as Qt's date arithmetic takes it; UTC for an id the system does not know.
    QTimeZone timeZone() const;

    friend bool operator==(const CalendarLocale&, const CalendarLocale&) = default;
};

} // namespace glimmerdeck::platform
