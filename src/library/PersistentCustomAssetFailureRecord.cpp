#include "library/PersistentCustomAssetFailureRecord.h"

#include "library/RecordJSON.h"

#include <algorithm>

namespace glimmerdeck::library {

void to_json(nlohmann::ordered_json& json, const PersistentCustomAssetFailureRecord& record) {
    json = nlohmann::ordered_json::object();
    json["path"] = RecordJSON::encodeText(record.path);
    json["fileSize"] = record.fileSize;
    json["modificationTimeIntervalSince1970"] = record.modificationTimeIntervalSince1970;
    json["recordedAtTimeIntervalSince1970"] = record.recordedAtTimeIntervalSince1970;
}

void from_json(const nlohmann::ordered_json& json, PersistentCustomAssetFailureRecord& record) {
    record.path = RecordJSON::decodeText(json.at("path"));
    record.fileSize = json.at("fileSize").get<qint64>();
    record.modificationTimeIntervalSince1970 = json.at("modificationTimeIntervalSince1970").get<double>();
    record.recordedAtTimeIntervalSince1970 = json.at("recordedAtTimeIntervalSince1970").get<double>();
}

namespace PersistentCustomAssetFailures {

QHash<QString, PersistentCustomAssetFailureRecord> load(const Settings& defaults) {
    QHash<QString, PersistentCustomAssetFailureRecord> records;
    const auto data = defaults.dataValue(defaultsKey);
    if (!data) return records;
    try {
        const auto json = nlohmann::ordered_json::parse(data->constBegin(), data->constEnd());
        for (auto it = json.begin(); it != json.end(); ++it) {
            records.insert(QString::fromStdString(it.key()), it.value().get<PersistentCustomAssetFailureRecord>());
        }
    } catch (const nlohmann::json::exception&) {
        return {};
    }
    return records;
}

void store(Settings& defaults, const QHash<QString, PersistentCustomAssetFailureRecord>& records) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (auto it = records.cbegin(); it != records.cend(); ++it) json[it.key().toStdString()] = *it;
    defaults.setData(defaultsKey, QByteArray::fromStdString(RecordJSON::dump(json)));
}

bool prune(QHash<QString, PersistentCustomAssetFailureRecord>& records, double nowSince1970) {
    const qsizetype before = records.size();
    const double cutoff = nowSince1970 - kMaxAgeSeconds;
    records.removeIf([cutoff](const auto& entry) { return entry.value().recordedAtTimeIntervalSince1970 < cutoff; });
    if (records.size() > kMaxRecords) {
        QList<std::pair<double, QString>> byAge;
        for (auto it = records.cbegin(); it != records.cend(); ++it) byAge.append({it->recordedAtTimeIntervalSince1970, it.key()});
        std::sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const qsizetype excess = records.size() - kMaxRecords;
        for (qsizetype i = 0; i < excess; ++i) records.remove(byAge[i].second);
    }
    return records.size() != before;
}

QHash<QString, PersistentCustomAssetFailureRecord> loadPruned(Settings& defaults, double nowSince1970) {
    auto records = load(defaults);
    if (prune(records, nowSince1970)) store(defaults, records);
    return records;
}

} // namespace PersistentCustomAssetFailures

} // namespace glimmerdeck::library
