#include "platform/dates/CalendarLocale.h"

#include "platform/dates/IcuConversions.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace glimmerdeck::platform {

CalendarLocale CalendarLocale::current() {
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString zoneId;
    zone->getID(zoneId);
    return {QString::fromUtf8(icu::Locale::getDefault().getName()), toQString(zoneId)};
}

QTimeZone CalendarLocale::timeZone() const {
    QTimeZone zone(timeZoneId.toUtf8());
    return zone.isValid() ? zone : QTimeZone::utc();
}

} // namespace glimmerdeck::platform
