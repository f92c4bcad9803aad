#pragma once

#include "platform/dates/CalendarLocale.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace glimmerdeck::assistant {

// A free-form date expression turned into a range [startDate, endDate) with its label.
struct ScreenshotDateQueryResolution {
    QDateTime startDate;
    QDateTime endDate; // the start of the day (or month) after the last one named, or now for rolling ranges
    QString displayRange;

    friend bool operator==(const ScreenshotDateQueryResolution&, const ScreenshotDateQueryResolution&) = default;
};

// Pure functions of the text, the current instant and the user's calendar (locale and time zone).
// Days start at local midnight in that time zone and are counted on its calendar, so a change to or
// from summer time moves no boundary. Dates inside labels are short dates in the user's locale.
namespace DateQueryResolver {

// Tried in order: the keywords (today, yesterday, recent, past_week/last week/this week,
// past_month/last month/this month), the last N days, explicit ISO days, the date detector, month
// names. Nothing when no rule understands the text.
std::optional<ScreenshotDateQueryResolution> resolveDateQuery(const QString& query, const QDateTime& now,
                                                              const platform::CalendarLocale& calendar);

// "[in] [within] [the] last|past N day(s)": from the start of the day N − 1 days ago (N at least 1)
// up to now.
std::optional<ScreenshotDateQueryResolution> resolveLastDaysQuery(const QString& normalized, const QDateTime& now,
                                                                  const platform::CalendarLocale& calendar);
// "yyyy-MM-dd" or "yyyy-MM-dd, yyyy-MM-dd" (either order): whole days.
std::optional<ScreenshotDateQueryResolution> resolveExplicitDateQuery(const QString& normalized,
                                                                      const platform::CalendarLocale& calendar);
// The days and ranges the date detector finds in the raw query; without a year in the text, a day
// after now is taken from the year before.
std::optional<ScreenshotDateQueryResolution> resolveDetectedDateQuery(const QString& query, const QDateTime& now,
                                                                      const platform::CalendarLocale& calendar);
// The first word that names a month of the user's locale, in the year the text names or else the
// current one.
std::optional<ScreenshotDateQueryResolution> resolveMonthQuery(const QString& normalized, const QDateTime& now,
                                                               const platform::CalendarLocale& calendar);

// The range of a search query that asks for nothing but a date: every word belongs to the date
// phrase or is one of the words such a request is wrapped in ("screenshots from june 2025", "shots
// taken yesterday"). Nothing when a word asks for something else ("invoice from june").
std::optional<ScreenshotDateQueryResolution> resolveDateOnlyQuery(const QString& query, const QDateTime& now,
                                                                  const platform::CalendarLocale& calendar);

// The first year 1900–2099 standing as a number of its own in the text.
std::optional<int> explicitYear(const QString& text);

} // namespace DateQueryResolver
} // namespace glimmerdeck::assistant
