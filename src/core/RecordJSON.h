#pragma once

#include "core/GlimmerdeckError.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace glimmerdeck {

// A stored record that the JSON decoder rejected; the description is the decoder's.
class RecordDecodingError : public GlimmerdeckError {
public:
    using GlimmerdeckError::GlimmerdeckError;
};

} // namespace glimmerdeck

namespace glimmerdeck::RecordJSON {

// Stored records are JSON as the app has always written them: keys in declaration order, compact,
// "/" escaped as "\/", and dates as seconds since 2001-01-01 00:00:00 UTC (a whole number without a
// fraction, otherwise the shortest double that reads back the same).
constexpr qint64 kReferenceDateMSecsSince1970 = 978307200000LL;

nlohmann::ordered_json encodeDate(const QDateTime& date);
// Throws nlohmann::json::type_error when the value is not a number.
QDateTime decodeDate(const nlohmann::ordered_json& value);

nlohmann::ordered_json encodeText(const QString& text);
QString decodeText(const nlohmann::ordered_json& value);

// Compact text of a JSON value; throws nlohmann::json::type_error (316) on text that is not UTF-8.
std::string dump(const nlohmann::ordered_json& value);

// The record stored as `text` (nlohmann from_json of T). Throws RecordDecodingError, whose
// description never quotes the text: stored records hold paths.
template <typename T> T decode(const std::string& text) {
    try {
        return nlohmann::ordered_json::parse(text).get<T>();
    } catch (const nlohmann::json::parse_error& error) {
        // The parser's own message quotes the text it read; only the position is kept.
        throw RecordDecodingError(QStringLiteral("The data is not valid JSON (error %1 at byte %2).")
                                      .arg(error.id)
                                      .arg(qulonglong(error.byte)));
    } catch (const nlohmann::json::exception& error) {
        throw RecordDecodingError(QString::fromUtf8(error.what()));
    }
}

} // namespace glimmerdeck::RecordJSON
