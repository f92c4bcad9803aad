/*
 * Converts single JSON members to and from Qt and C++ values, throwing where a number would not
 * fit instead of altering it silently. Required members are fetched with at(), which throws on a
 * missing key.
 */
#include "core/WorkerContractJSON.h"

#include "core/RecordJSON.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace glimmerdeck::WorkerContractJSON {

qint32 readInt32(const nlohmann::ordered_json& object, const char* key) {
    const auto& value = object.at(key);
    // Tested first because is_number_integer() is also true for unsigned values. 2147483647 is
    // returned, while 2147483648 falls through to the out_of_range below.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= std::uint64_t(std::numeric_limits<qint32>::max())) return qint32(number);
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= std::numeric_limits<qint32>::min() && number <= std::numeric_limits<qint32>::max()) {
            return qint32(number);
        }
    } else {
        // A number parsed as floating point lands here too, so 3.0 is refused like 3.5.
        throw nlohmann::json::type_error::create(302, std::string(key) + " is not an integer", &value);
    }
    throw nlohmann::json::out_of_range::create(406, std::string(key) + " does not fit in 32 bits", &value);
}

float readFloat(const nlohmann::ordered_json& object, const char* key) {
    const auto& value = object.at(key);
    if (!value.is_number()) {
        throw nlohmann::json::type_error::create(302, std::string(key) + " is not a number", &value);
    }
    const double number = value.get<double>();
    // Checked before narrowing, as converting a double beyond the float range is undefined; 1e39
    // is refused.
    if (std::abs(number) > double(std::numeric_limits<float>::max())) {
        throw nlohmann::json::out_of_range::create(406, std::string(key) + " does not fit in a float", &value);
    }
    return float(number);
}

QString readText(const nlohmann::ordered_json& object, const char* key) {
    return RecordJSON::decodeText(object.at(key));
}

std::optional<QString> readOptionalText(const nlohmann::ordered_json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    return RecordJSON::decodeText(*found);
}

nlohmann::ordered_json encodeFloat(float value) {
    if (!std::isfinite(value)) {
        throw nlohmann::json::out_of_range::create(406, "JSON has no number for a value that is not finite", nullptr);
    }
    char buffer[64];
    // Shortest digits first, then parsed as a double: 0.2f gives "0.2" and so the double 0.2,
    // where widening directly would give 0.20000000298023224.
    const auto shortest = std::to_chars(buffer, buffer + sizeof buffer, value);
    double widened = 0;
    std::from_chars(buffer, shortest.ptr, widened);
    return widened;
}

} // namespace glimmerdeck::WorkerContractJSON
