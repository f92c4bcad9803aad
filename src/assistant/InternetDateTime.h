#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace glimmerdeck::assistant {

// An instant as assistants receive it: ISO 8601 in UTC to the whole second, "2024-05-01T09:30:00Z".
inline QString internetDateTime(const QDateTime& instant) { return instant.toUTC().toString(Qt::ISODate); }

// An instant as assistants send it: an RFC 3339 date-time, "2024-05-31T10:20:30Z" or
// "2024-05-31T10:20:30.250+02:00". Strict where Qt's ISO reading is lenient: the date, the letter T,
// the time with seconds and a zone (Z or ±HH:MM) are all required, every field has its fixed width
// of ASCII digits and must name a real calendar day and clock time. Fractions beyond milliseconds
// are cut. Nothing for any other text.
std::optional<QDateTime> parseInternetDateTime(QStringView text);

} // namespace glimmerdeck::assistant
