#pragma once

#include <QCoroTask>
#include <QString>

namespace glimmerdeck::processing {

// Semantic search's view of an asset whose stored results moved to a new id: its registration
// follows, and no cached query result names the old id afterwards.
class SearchAssetMigrating {
public:
    virtual ~SearchAssetMigrating() = default;
    // Never throws.
    virtual QCoro::Task<> migrateAsset(QString oldAssetId, QString newAssetId) = 0;
};

} // namespace glimmerdeck::processing
