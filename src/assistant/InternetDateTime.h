#pragma once

#include <QDateTime>
#include <QString>

namespace glimmerdeck::assistant {

// A date as assistants receive it: ISO 8601 internet date-time in UTC, whole seconds, suffix Z
// (2025-03-07T14:05:09Z).
inline QString internetDateTime(const QDateTime& date) {
    return date.toUTC().toString(Qt::ISODate);
}

} // namespace glimmerdeck::assistant
