/*
 * Builds an ICU date format from styles or from a pattern and writes instants with it. The public
 * constructors differ only in how they make that format; they all delegate to the private one,
 * which gives it a Gregorian calendar. A format that could not be made stays null inside Format,
 * and format() then answers with an empty string, so a failure shows up only as missing text.
 * patternForTemplate() needs no instance: it answers from a table shared by all threads, which
 * bestPattern() fills on a miss.
 */
#include "platform/dates/DateFormatter.h"

#include "platform/dates/IcuConversions.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <QHash>

#include <mutex>

namespace glimmerdeck::platform {

struct DateFormatter::Format {
    std::unique_ptr<icu::DateFormat> icu;
};

namespace {

icu::DateFormat::EStyle icuStyle(DateFormatter::Style style) {
    switch (style) {
    case DateFormatter::Style::longStyle: return icu::DateFormat::kLong;
    case DateFormatter::Style::mediumStyle: return icu::DateFormat::kMedium;
    case DateFormatter::Style::shortStyle: return icu::DateFormat::kShort;
    }
    // Reached only by a value outside the enumerators, since the switch covers all three.
    return icu::DateFormat::kMedium;
}

std::unique_ptr<icu::DateFormat> styleFormat(DateFormatter::Style style, const CalendarLocale& calendar) {
    return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateInstance(icuStyle(style), icuLocale(calendar)));
}

std::unique_ptr<icu::DateFormat> styleFormat(DateFormatter::Style dateStyle, DateFormatter::Style timeStyle,
                                             const CalendarLocale& calendar) {
    return std::unique_ptr<icu::DateFormat>(
        icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), icuLocale(calendar)));
}

std::unique_ptr<icu::DateFormat> patternFormat(const QString& pattern, const CalendarLocale& calendar) {
    // ICU reports a bad pattern through `status` and throws nothing, so it has to be tested before
    // the format is handed out.
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(toUnicodeString(pattern), icuLocale(calendar), status);
    if (U_FAILURE(status)) return nullptr;
    return format;
}

} // namespace

DateFormatter::DateFormatter(Style style, const CalendarLocale& calendar)
    : DateFormatter(std::make_unique<Format>(styleFormat(style, calendar)), calendar) {}

DateFormatter::DateFormatter(Style dateStyle, Style timeStyle, const CalendarLocale& calendar)
    : DateFormatter(std::make_unique<Format>(styleFormat(dateStyle, timeStyle, calendar)), calendar) {}

DateFormatter::DateFormatter(const QString& pattern, const CalendarLocale& calendar)
    : DateFormatter(std::make_unique<Format>(patternFormat(pattern, calendar)), calendar) {}

DateFormatter::DateFormatter(std::unique_ptr<Format> format, const CalendarLocale& calendar)
    : m_format(std::move(format)) {
    // The locale may default to another calendar (Buddhist, Japanese); dates here are Gregorian.
    if (m_format->icu) m_format->icu->adoptCalendar(makeGregorianCalendar(calendar).release());
}

// Defaulted here, where Format is complete, because the unique_ptr has to be able to delete it. A
// moved-from formatter holds no Format: it may be assigned to or destroyed, but not asked to
// format.
DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

QString DateFormatter::format(const QDateTime& instant) const {
    if (!m_format->icu || !instant.isValid()) return {};
    icu::UnicodeString text;
    // UDate counts milliseconds from the epoch in UTC, so the zone set in `instant` has no effect
    // on the text; the format's calendar decides the day.
    m_format->icu->format(static_cast<UDate>(instant.toMSecsSinceEpoch()), text);
    return toQString(text);
}

std::optional<QString> DateFormatter::patternForTemplate(const QString& skeleton, const CalendarLocale& calendar) {
    // Making a pattern generator reads much of the locale data, and the answer never changes while
    // the app runs: each answer is kept.
    static std::mutex mutex;
    static QHash<QString, std::optional<QString>> known;
    // The line feeds keep the three parts apart, so that different requests do not run together
    // into one key.
    const QString key = skeleton + QLatin1Char('\n') + calendar.localeId + QLatin1Char('\n') + calendar.timeZoneId;
    const std::lock_guard lock(mutex);
    auto found = known.constFind(key);
    // The lock is held while the pattern is made, so a second thread waits for the answer and does
    // not make it again. A failure is stored as well, as an empty optional, and is not tried
    // again.
    if (found == known.cend()) found = known.insert(key, bestPattern(skeleton, calendar));
    // Returns a copy, made before the lock is released; a reference could dangle once another
    // thread's insert grows the table.
    return *found;
}

std::optional<QString> DateFormatter::bestPattern(const QString& skeleton, const CalendarLocale& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale(calendar), status));
    if (U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString pattern = generator->getBestPattern(toUnicodeString(skeleton), status);
    if (U_FAILURE(status) || pattern.isEmpty()) return std::nullopt;
    return toQString(pattern);
}

} // namespace glimmerdeck::platform
