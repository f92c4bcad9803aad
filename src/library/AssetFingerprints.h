#pragma once

#include <QString>

#include <optional>

namespace glimmerdeck::library {

// Every fingerprinted asset keeps this row in asset_fingerprints until it is purged or migrated.
inline const QString kPresenceMarkerPrefix = QStringLiteral("glimmerdeck-presence://");
// NOT LIKE pattern that leaves the presence markers out of a fingerprint query.
inline const QString kPresenceMarkerPattern = QStringLiteral("glimmerdeck-presence://%");

// "glimmerdeck-presence://" + standard Base64 (padded) of the id's UTF-8 bytes.
QString presenceMarkerFingerprint(const QString& assetId);

// "<width>x<height>_<16 lowercase hex digits>" from a fingerprint that ends in a perceptual hash.
std::optional<QString> duplicateSignature(const QString& fingerprint);

} // namespace glimmerdeck::library
