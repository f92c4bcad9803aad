#include "platform/dates/IcuConversions.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace glimmerdeck::platform {

QString toQString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::UnicodeString toUnicodeString(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}

icu::Locale icuLocale(const CalendarLocale& calendar) {
    return icu::Locale::createCanonical(calendar.localeId.toUtf8().constData());
}

std::unique_ptr<icu::Calendar> makeGregorianCalendar(const CalendarLocale& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    auto result = std::make_unique<icu::GregorianCalendar>(
        icu::TimeZone::createTimeZone(toUnicodeString(calendar.timeZoneId)), icuLocale(calendar), status);
    // The Gregorian calendar needs no locale data (the locale sets only the first weekday), so the
    // status can report nothing but an allocation failure.
    result->clear();
    return result;
}

} // namespace glimmerdeck::platform
