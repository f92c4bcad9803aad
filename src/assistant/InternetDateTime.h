#pragma once

#include <QDateTime>
#include <QString>

namespace glimmerdeck::assistant {

// An instant as assistants receive it: ISO 8601 in UTC to the whole second, "2024-05-01T09:30:00Z".
inline QString internetDateTime(const QDateTime& instant) { return instant.toUTC().toString(Qt::ISODate); }

} // namespace glimmerdeck::assistant
