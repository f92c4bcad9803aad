#pragma once

#include "platform/dates/CalendarLocale.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace glimmerdeck::platform {

// Writes the day of an instant in a locale's date style (with its time in a time style, when asked),
// or in a fixed pattern, with the Gregorian calendar in the CalendarLocale's time zone. Making one loads locale data, so callers
// that format many dates make it once. Not thread-safe: one instance on one thread at a time.
class DateFormatter {
public:
    enum class Style { longStyle, mediumStyle, shortStyle };

    DateFormatter(Style style, const CalendarLocale& calendar);
    // The day in `dateStyle` and the time of day in `timeStyle`, joined as the locale joins them.
    DateFormatter(Style dateStyle, Style timeStyle, const CalendarLocale& calendar);
    // An ICU date pattern ("MMMM", "yyyy/MM/dd"); letters follow the locale's symbols.
    DateFormatter(const QString& pattern, const CalendarLocale& calendar);
    ~DateFormatter();
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;

    // Empty for an invalid QDateTime.
    QString format(const QDateTime& instant) const;

    // The locale's own pattern for a template of pattern letters ("Md" gives "M/d" in en_US, "d.M."
    // in de_DE); nothing when the locale data cannot give one. Any thread.
    static std::optional<QString> patternForTemplate(const QString& skeleton, const CalendarLocale& calendar);

private:
    static std::optional<QString> bestPattern(const QString& skeleton, const CalendarLocale& calendar);

    struct Format; // the ICU formatter, kept out of this header
    explicit DateFormatter(std::unique_ptr<Format> format, const CalendarLocale& calendar);
    std::unique_ptr<Format> m_format;
};

} // namespace glimmerdeck::platform
