#pragma once

#include "platform/dates/CalendarLocale.h"
#include "platform/dates/DateDetector.h"
#include "platform/dates/GregorianCalendar.h"
#include "platform/dates/MonthNames.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <span>

namespace glimmerdeck::search {

// Decides whether a query names a day or a month, reduces it to a date key and matches that key
// against an asset's date strings (the date cache, see buildDateCache). Keys take four forms: a
// full day "2024-03-05", a day without year "3/5", a month name in the locale's own words, lower-cased
// "märz", and a month of one year "2024-03". Pure functions of their arguments (and, for relative days,
// of the detector's clock).
namespace SearchDateQueryResolver {

struct NumericDate {
    QDateTime date;            // first instant of the day; year 2000 stands in when no year was given
    bool includesYear = false; // whether the text named the year
};

struct Resolution {
    QString dateKey;
    QString normalizedQuery; // the query trimmed and lower-cased
    // The query is only digits (an order number "20240315" reads as a date as well): its screenshots
    // are those of the day and those whose text holds the number.
    bool isDigitsOnly = false;

    friend bool operator==(const Resolution&, const Resolution&) = default;
};

// Tries, in order: a month name, a date expression that is the whole query and names one day
// (today, march 5, 5.3.24) or one month of one year (March 2026, 2026-03, 3 months ago), a numeric
// date (parseNumericDate). Nothing for any other query.
std::optional<Resolution> resolve(const QString& query, const platform::CalendarLocale& calendar,
                                  const platform::DateDetector& detector = platform::DateDetector::shared());

// The whole text as 3/5, 3/5/24, 3/5/2024, 2024/3/5, 2024-3-5, 3-5-2024 or 20240305. Ambiguous
// "a/b" pairs are month first when b > 12, day first when a > 12, else as the locale writes dates;
// "a-b-yyyy" is always month first. Two-digit years follow DateDetector::expandTwoDigitYear. Days
// the calendar does not have give nothing; a day without year is checked in the leap year 2000.
std::optional<NumericDate> parseNumericDate(const QString& text, const platform::CalendarLocale& calendar);

// A year 1900–2099 (or an eight-digit number starting 19 or 20), or a day with a two-digit year.
bool hasExplicitYear(const QString& text);

// A numeric day without year, or a text with a digit and a month-name word.
bool namesDateWithoutYear(const QString& text, const platform::CalendarLocale& calendar);

platform::MonthNames monthSymbolLists(const platform::CalendarLocale& calendar);
std::optional<int> monthIndex(const QString& text, const platform::MonthNames& names);

// Whether the locale writes a day as month then day.
bool isMonthFirst(const platform::CalendarLocale& calendar);

// "%04d-%02d-%02d" with the year, else "<month>/<day>" without leading zeros.
std::optional<QString> dateKey(const QDateTime& date, bool includeYear, const platform::CalendarLocale& calendar);
QString dateKey(const platform::CalendarDay& day, bool includeYear);

// The key itself, or for a month key a full-day string of that month; failing that, when the asset
// has no full-day string (a date the calendar could not read), the normalised query among its
// strings. An asset without strings never matches.
bool matchesDateQuery(const QStringList& dateStrings, const QString& dateKey, const QString& normalizedQuery);
bool matchesDateQuery(std::span<const QStringView> dateStrings, QStringView dateKey, QStringView normalizedQuery);

// The ids, in order, whose strings in `dateCache` match the resolution (matchesDateQuery). The cache
// grouped by day is kept for the next call with the same cache (DateCacheDays::of).
QStringList assetIDsMatchingDate(const QStringList& assetIDs, const QHash<QString, QStringList>& dateCache,
                                 const Resolution& resolution);

} // namespace SearchDateQueryResolver
} // namespace glimmerdeck::search
