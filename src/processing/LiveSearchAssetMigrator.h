/*
 * Puts the semantic search service behind the asset migration interface. The service is borrowed
 * and must outlive this object and its tasks.
 */
#pragma once

#include "processing/SearchAssetMigrating.h"
#include "vectors/SemanticSearchService.h"

namespace glimmerdeck::processing {

class LiveSearchAssetMigrator final : public SearchAssetMigrating {
public:
    explicit LiveSearchAssetMigrator(SemanticSearchService& search) : m_search(search) {}

    QCoro::Task<> migrateAsset(QString oldAssetId, QString newAssetId) override;

private:
    SemanticSearchService& m_search;
};

} // namespace glimmerdeck::processing
