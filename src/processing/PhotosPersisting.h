#pragma once

#include "processing/CacheReuseProvider.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

namespace glimmerdeck::processing {

// Persisted identity data of screenshots in the cache store: which asset recorded a content
// fingerprint (the look-up duplicate reuse uses too), which assets have one, and the move of an
// asset's cached rows to a new id.
class PhotosPersisting : public CacheReuseFingerprintMatching {
public:
    // Moves every cached row of the old id to the new id in one transaction; throws the store's
    // error, the rows then still under the old id.
    virtual QCoro::Task<> migrateAssetIdentity(QString oldAssetId, QString newAssetId) = 0;
    // Every asset id that has a content fingerprint. Throws the store's error, also when the read
    // stops part-way: a partial list is never returned.
    virtual QCoro::Task<QSet<QString>> fingerprintCatalog() = 0;
    // The metadata fingerprints recorded for the Photos screenshots among `assetIds`. Never throws:
    // answers the empty set for no ids and when the read fails.
    virtual QCoro::Task<QSet<QString>> photosMetadataFingerprints(QSet<QString> assetIds) = 0;
};

} // namespace glimmerdeck::processing
