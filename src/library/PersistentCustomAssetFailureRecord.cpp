#include "library/PersistentCustomAssetFailureRecord.h"

#include "core/RecordJSON.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

namespace glimmerdeck::library {

void from_json(const nlohmann::ordered_json& json, PersistentCustomAssetFailureRecord& record) {
    record.path = RecordJSON::decodeText(json.at("path"));
    record.fileSize = json.at("fileSize").get<qint64>();
    record.modificationTimeIntervalSince1970 = json.at("modificationTimeIntervalSince1970").get<double>();
    record.recordedAtTimeIntervalSince1970 = json.at("recordedAtTimeIntervalSince1970").get<double>();
}

namespace PersistentCustomAssetFailures {

namespace {

// The times are compared exactly after a round trip, so they are written in the shortest form that
// reads back as the same double; JSON has no text for a number that is not finite.
std::optional<std::string> numberText(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::optional<std::string> encode(const Records& records) {
    QStringList ids = records.keys();
    ids.sort(); // the same map always gives the same text
    std::string text = "{";
    try {
        for (const QString& id : ids) {
            const PersistentCustomAssetFailureRecord& record = records[id];
            const auto modification = numberText(record.modificationTimeIntervalSince1970);
            const auto recordedAt = numberText(record.recordedAtTimeIntervalSince1970);
            if (!modification || !recordedAt) return std::nullopt;
            if (text.size() > 1) text += ',';
            text += RecordJSON::dump(RecordJSON::encodeText(id));
            text += ":{\"path\":" + RecordJSON::dump(RecordJSON::encodeText(record.path));
            text += ",\"fileSize\":" + std::to_string(record.fileSize);
            text += ",\"modificationTimeIntervalSince1970\":" + *modification;
            text += ",\"recordedAtTimeIntervalSince1970\":" + *recordedAt + '}';
        }
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return text + '}';
}

} // namespace

Records load(const Settings& defaults) {
    const auto data = defaults.dataValue(defaultsKey);
    if (!data) return {};
    Records records;
    for (auto& [id, record] : RecordJSON::decode<std::map<std::string, PersistentCustomAssetFailureRecord>>(
             data->toStdString())) {
        records.insert(QString::fromStdString(id), std::move(record));
    }
    return records;
}

bool store(Settings& defaults, const Records& records) {
    const auto text = encode(records);
    if (!text) return false;
    defaults.setData(defaultsKey, QByteArray::fromStdString(*text));
    return true;
}

bool prune(Records& records, double nowSince1970) {
    const qsizetype before = records.size();
    const double cutoff = nowSince1970 - kMaxAgeSeconds;
    records.removeIf([cutoff](const auto& entry) { return entry.value().recordedAtTimeIntervalSince1970 < cutoff; });
    if (records.size() > kMaxRecords) {
        QList<std::pair<double, QString>> byAge;
        for (auto it = records.cbegin(); it != records.cend(); ++it) byAge.append({it->recordedAtTimeIntervalSince1970, it.key()});
        std::sort(byAge.begin(), byAge.end());
        const qsizetype excess = records.size() - kMaxRecords;
        for (qsizetype i = 0; i < excess; ++i) records.remove(byAge[i].second);
    }
    return records.size() != before;
}

} // namespace PersistentCustomAssetFailures

} // namespace glimmerdeck::library
