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

std::unique_ptr<icu::DateFormat> styleFormat(DateFormatter::Style style, const CalendarLocale& calendar) {
    icu::DateFormat::EStyle icuStyle = icu::DateFormat::kMedium;
    switch (style) {
    case DateFormatter::Style::longStyle: icuStyle = icu::DateFormat::kLong; break;
    case DateFormatter::Style::mediumStyle: icuStyle = icu::DateFormat::kMedium; break;
    case DateFormatter::Style::shortStyle: icuStyle = icu::DateFormat::kShort; break;
    }
    return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateInstance(icuStyle, icuLocale(calendar)));
}

std::unique_ptr<icu::DateFormat> patternFormat(const QString& pattern, const CalendarLocale& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(toUnicodeString(pattern), icuLocale(calendar), status);
    if (U_FAILURE(status)) return nullptr;
    return format;
}

} // namespace

DateFormatter::DateFormatter(Style style, const CalendarLocale& calendar)
    : DateFormatter(std::make_unique<Format>(styleFormat(style, calendar)), calendar) {}

DateFormatter::DateFormatter(const QString& pattern, const CalendarLocale& calendar)
    : DateFormatter(std::make_unique<Format>(patternFormat(pattern, calendar)), calendar) {}

DateFormatter::DateFormatter(std::unique_ptr<Format> format, const CalendarLocale& calendar)
    : m_format(std::move(format)) {
    // The locale may default to another calendar (Buddhist, Japanese); dates here are Gregorian.
    if (m_format->icu) m_format->icu->adoptCalendar(makeGregorianCalendar(calendar).release());
}

DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

QString DateFormatter::format(const QDateTime& instant) const {
    if (!m_format->icu || !instant.isValid()) return {};
    icu::UnicodeString text;
    m_format->icu->format(static_cast<UDate>(instant.toMSecsSinceEpoch()), text);
    return toQString(text);
}

std::optional<QString> DateFormatter::patternForTemplate(const QString& skeleton, const CalendarLocale& calendar) {
    // Making a pattern generator reads much of the locale data, and the answer never changes while
    // the app runs: each answer is kept.
    static std::mutex mutex;
    static QHash<QString, std::optional<QString>> known;
    const QString key = skeleton + QLatin1Char('\n') + calendar.localeId + QLatin1Char('\n') + calendar.timeZoneId;
    const std::lock_guard lock(mutex);
    auto found = known.constFind(key);
    if (found == known.cend()) found = known.insert(key, bestPattern(skeleton, calendar));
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
