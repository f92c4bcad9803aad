#pragma once

#include "platform/dates/CalendarLocale.h"

#include <QString>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

// The few conversions between Qt and ICU that the date layer shares; ICU stays inside this folder.
namespace glimmerdeck::platform {

// Both are UTF-16, so the conversions copy code units unchanged.
QString toQString(const icu::UnicodeString& text);
icu::UnicodeString toUnicodeString(const QString& text);

icu::Locale icuLocale(const CalendarLocale& calendar);

// A Gregorian calendar in the time zone of `calendar` (GMT for an unknown zone id), lenient, cleared.
std::unique_ptr<icu::Calendar> makeGregorianCalendar(const CalendarLocale& calendar);

} // namespace glimmerdeck::platform
