#include "sources/LogDate.h"

namespace glimmerdeck::sources {

QString logDate(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

} // namespace glimmerdeck::sources
