#pragma once

#include <QCoroTask>
#include <QString>

namespace glimmerdeck::processing {

// Moves an asset's stored vectors from one asset id to another.
class EmbeddingIndexMigrating {
public:
    virtual ~EmbeddingIndexMigrating() = default;
    // True when the old id's vectors now live under the new id, or there was nothing to move; false
    // otherwise, the vectors then as before when the store's own undo succeeded. Never throws.
    virtual QCoro::Task<bool> migrateEmbeddingIdentity(QString oldAssetId, QString newAssetId) = 0;
};

} // namespace glimmerdeck::processing
