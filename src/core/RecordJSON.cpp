/*
 * Converts dates and text to and from the JSON values of stored records, and writes those values
 * as text.
 */
#include "core/RecordJSON.h"

#include <cmath>

namespace glimmerdeck::RecordJSON {

// 2000 ms after the reference date is written as 2, 1500 ms as 1.5; earlier dates come out
// negative.
nlohmann::ordered_json encodeDate(const QDateTime& date) {
    const qint64 msecs = date.toMSecsSinceEpoch() - kReferenceDateMSecsSince1970;
    if (msecs % 1000 == 0) return static_cast<std::int64_t>(msecs / 1000);
    return double(msecs) / 1000.0;
}

QDateTime decodeDate(const nlohmann::ordered_json& value) {
    // Reads whole and fractional numbers alike; a non-number throws here, and RecordJSON::decode
    // turns that into a RecordDecodingError.
    const double seconds = value.get<double>();
    if (!std::isfinite(seconds)) throw nlohmann::json::type_error::create(302, "date is not a finite number", &value);
    // Rounding matters: 1.005 * 1000.0 falls just below 1005, and truncation would lose a
    // millisecond.
    return QDateTime::fromMSecsSinceEpoch(kReferenceDateMSecsSince1970 + qint64(std::llround(seconds * 1000.0)),
                                          Qt::UTC);
}

nlohmann::ordered_json encodeText(const QString& text) { return text.toStdString(); }

QString decodeText(const nlohmann::ordered_json& value) { return QString::fromStdString(value.get<std::string>()); }

std::string dump(const nlohmann::ordered_json& value) {
    const std::string compact = value.dump();
    // "/" only ever occurs inside strings in JSON text, so escaping every one is safe.
    std::string escaped;
    escaped.reserve(compact.size());
    for (char c : compact) {
        if (c == '/') escaped += "\\/";
        else escaped += c;
    }
    return escaped;
}

} // namespace glimmerdeck::RecordJSON
