#pragma once

#include "search/HiddenAssetsPersisting.h"

namespace glimmerdeck::library {
class SQLiteCacheService;
}

namespace glimmerdeck::search {

// The hidden asset ids as rows of the cache store's hidden_assets table; the store must outlive it.
// Store failures are thrown.
class LiveHiddenAssetsRepository final : public HiddenAssetsPersisting {
public:
    explicit LiveHiddenAssetsRepository(library::SQLiteCacheService& cache);

    QCoro::Task<QSet<QString>> loadHiddenAssetIds() override;
    // Makes the stored set equal to `assetIds`: new ids are marked hidden, ids no longer given unhidden.
    QCoro::Task<> saveHiddenAssetIds(QSet<QString> assetIds) override;

private:
    library::SQLiteCacheService& m_cache;
};

} // namespace glimmerdeck::search
