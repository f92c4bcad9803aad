#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace glimmerdeck::descriptions {

// One checked file of the visual model: the size and digest it was checked against and the
// modification date it had then.
struct ValidationMarkerEntry {
    QString name;
    std::int64_t byteCount = 0;
    QString sha256;
    double modificationDate = 0; // seconds since 2001-01-01 00:00:00 UTC, with the file system's fraction

    bool operator==(const ValidationMarkerEntry&) const = default;
};

// The record of a successful check of the visual model files, kept beside them: while every file keeps
// the size and modification date noted here, they count as verified without hashing them again.
struct ValidationMarker {
    QString modelID;
    std::vector<ValidationMarkerEntry> entries;

    bool operator==(const ValidationMarker&) const = default;

    // Compact JSON with the field names as keys; a date is a number, whole seconds written without a
    // fraction, any other value in a form that reads back as the same double.
    QByteArray encode() const;
    // Nothing unless `json` holds every field with its type (null counts as missing); key order and
    // unknown keys do not matter.
    static std::optional<ValidationMarker> decode(const QByteArray& json);
};

} // namespace glimmerdeck::descriptions
