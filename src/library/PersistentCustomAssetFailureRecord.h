#pragma once

#include "core/Settings.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>

namespace glimmerdeck::library {

// One screenshot file that failed for good, as the processing pipeline's registry stores it.
struct PersistentCustomAssetFailureRecord {
    QString path; // the canonical file path, which is the asset's id
    qint64 fileSize = 0;
    double modificationTimeIntervalSince1970 = 0;
    double recordedAtTimeIntervalSince1970 = 0;

    friend bool operator==(const PersistentCustomAssetFailureRecord&, const PersistentCustomAssetFailureRecord&) = default;
};

void to_json(nlohmann::ordered_json& json, const PersistentCustomAssetFailureRecord& record);
void from_json(const nlohmann::ordered_json& json, PersistentCustomAssetFailureRecord& record);

namespace PersistentCustomAssetFailures {

inline const QString defaultsKey = QStringLiteral("Glimmerdeck.permanentCustomAssetFailures");
constexpr double kMaxAgeSeconds = 2592000; // 30 days
constexpr qsizetype kMaxRecords = 500;

// The stored map (path → record); an absent or unreadable value gives an empty map.
QHash<QString, PersistentCustomAssetFailureRecord> load(const Settings& defaults);
void store(Settings& defaults, const QHash<QString, PersistentCustomAssetFailureRecord>& records);

// Drops records older than 30 days (one exactly at the cut-off stays), then keeps the 500 most
// recently recorded. Returns whether anything was dropped.
bool prune(QHash<QString, PersistentCustomAssetFailureRecord>& records, double nowSince1970);

// Loads, prunes and, when pruning changed the count, writes the pruned map back at once.
QHash<QString, PersistentCustomAssetFailureRecord> loadPruned(Settings& defaults, double nowSince1970);

} // namespace PersistentCustomAssetFailures

} // namespace glimmerdeck::library
