#pragma once

#include <QDateTime>
#include <QString>

namespace glimmerdeck::sources {

// A date as log lines show it: "2024-06-10 08:00:00 +0000" (UTC).
QString logDate(const QDateTime& date);

} // namespace glimmerdeck::sources
