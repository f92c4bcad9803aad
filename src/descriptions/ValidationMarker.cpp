#include "descriptions/ValidationMarker.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace glimmerdeck::descriptions {

namespace {

using Json = nlohmann::ordered_json;

Json encodeDate(double seconds) {
    const double whole = std::trunc(seconds);
    if (whole == seconds && std::abs(whole) < 9.0e15) return static_cast<std::int64_t>(whole);
    return seconds;
}

const Json& field(const Json& object, const char* key) {
    static const Json missing;
    const auto it = object.find(key);
    return it == object.end() ? missing : *it;
}

std::optional<ValidationMarkerEntry> decodeEntry(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const Json& name = field(value, "name");
    const Json& byteCount = field(value, "byteCount");
    const Json& sha256 = field(value, "sha256");
    const Json& date = field(value, "modificationDate");
    if (!name.is_string() || !byteCount.is_number_integer() || !sha256.is_string() || !date.is_number())
        return std::nullopt;
    if (byteCount.is_number_unsigned() && byteCount.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        return std::nullopt;
    const double seconds = date.get<double>();
    if (!std::isfinite(seconds)) return std::nullopt;
    return ValidationMarkerEntry{QString::fromStdString(name.get<std::string>()), byteCount.get<std::int64_t>(),
                                 QString::fromStdString(sha256.get<std::string>()), seconds};
}

} // namespace

QByteArray ValidationMarker::encode() const {
    Json list = Json::array();
    for (const auto& entry : entries) {
        list.push_back(Json{{"name", entry.name.toStdString()},
                            {"byteCount", entry.byteCount},
                            {"sha256", entry.sha256.toStdString()},
                            {"modificationDate", encodeDate(entry.modificationDate)}});
    }
    const Json marker{{"modelID", modelID.toStdString()}, {"entries", std::move(list)}};
    return QByteArray::fromStdString(marker.dump());
}

std::optional<ValidationMarker> ValidationMarker::decode(const QByteArray& json) {
    const Json document = Json::parse(json.begin(), json.end(), nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const Json& modelID = field(document, "modelID");
    const Json& entries = field(document, "entries");
    if (!modelID.is_string() || !entries.is_array()) return std::nullopt;
    ValidationMarker marker{QString::fromStdString(modelID.get<std::string>()), {}};
    for (const auto& value : entries) {
        auto entry = decodeEntry(value);
        if (!entry) return std::nullopt;
        marker.entries.push_back(std::move(*entry));
    }
    return marker;
}

} // namespace glimmerdeck::descriptions
