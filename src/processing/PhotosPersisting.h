#pragma once

#include "processing/CacheReuseProvider.h"

#include <QCoroTask>
#include <QString>

namespace glimmerdeck::processing {

// Persisted identity data of screenshots in the cache store: which asset recorded a content
// fingerprint (the look-up duplicate reuse uses too), and the move of an asset's cached rows to a
// new id.
class PhotosPersisting : public CacheReuseFingerprintMatching {
public:
    // Moves every cached row of the old id to the new id in one transaction; throws the store's
    // error, the rows then still under the old id.
    virtual QCoro::Task<> migrateAssetIdentity(QString oldAssetId, QString newAssetId) = 0;
};

} // namespace glimmerdeck::processing
