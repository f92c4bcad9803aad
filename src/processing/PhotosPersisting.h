#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace glimmerdeck::processing {

// Persisted identity data of screenshots in the cache store: which asset recorded a content
// fingerprint, and the move of an asset's cached rows to a new id.
class PhotosPersisting {
public:
    virtual ~PhotosPersisting() = default;
    // The asset that recorded this fingerprint; nothing when there is none or on any failure.
    virtual QCoro::Task<std::optional<QString>> assetIdForFingerprint(QString fingerprint) = 0;
    // Moves every cached row of the old id to the new id in one transaction; throws the store's
    // error, the rows then still under the old id.
    virtual QCoro::Task<> migrateAssetIdentity(QString oldAssetId, QString newAssetId) = 0;
};

} // namespace glimmerdeck::processing
