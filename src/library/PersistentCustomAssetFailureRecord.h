#pragma once

#include "core/Settings.h"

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

    // The same file state: path, size and modification time (compared exactly); when it was recorded
    // plays no part.
    friend bool operator==(const PersistentCustomAssetFailureRecord& a, const PersistentCustomAssetFailureRecord& b) {
        return a.path == b.path && a.fileSize == b.fileSize &&
            a.modificationTimeIntervalSince1970 == b.modificationTimeIntervalSince1970;
    }
};

// All four members are required; others are ignored.
void from_json(const nlohmann::ordered_json& json, PersistentCustomAssetFailureRecord& record);

namespace PersistentCustomAssetFailures {

using Records = QHash<QString, PersistentCustomAssetFailureRecord>;

inline const QString defaultsKey = QStringLiteral("Glimmerdeck.permanentCustomAssetFailures");
constexpr double kMaxAgeSeconds = 2592000; // 30 days
constexpr qsizetype kMaxRecords = 500;

// The stored map (asset id → record); empty when nothing is stored. Throws RecordDecodingError when
// the stored data does not decode.
Records load(const Settings& defaults);

// Writes the map as one JSON object, doubles in their shortest round-trip form. Returns false, and
// leaves the stored data as it was, when the map cannot be encoded (a number that is not finite, a
// text that is not valid UTF-8).
bool store(Settings& defaults, const Records& records);

// Drops records older than 30 days (one exactly at the cut-off stays), then keeps the 500 most
// recently recorded (equal times: the smaller asset id goes first). Returns whether anything was dropped.
bool prune(Records& records, double nowSince1970);

} // namespace PersistentCustomAssetFailures

} // namespace glimmerdeck::library
