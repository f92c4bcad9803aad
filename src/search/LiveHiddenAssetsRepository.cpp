/*
 * Reads the hidden ids from the store and saves a new set by writing only the differences, one id
 * at a time.
 */
#include "search/LiveHiddenAssetsRepository.h"

#include "library/SQLiteCacheService.h"
#include "library/SQLiteRepositories.h"

namespace glimmerdeck::search {

LiveHiddenAssetsRepository::LiveHiddenAssetsRepository(library::SQLiteCacheService& cache) : m_cache(cache) {}

QCoro::Task<QSet<QString>> LiveHiddenAssetsRepository::loadHiddenAssetIds() {
    return library::SQLiteHiddenAssetsRepository(m_cache).hiddenAssetIds();
}

QCoro::Task<> LiveHiddenAssetsRepository::saveHiddenAssetIds(QSet<QString> assetIds) {
    auto loading = loadHiddenAssetIds();
    const QSet<QString> stored = co_await std::move(loading);
    // With a and b stored and b and c given, a is unhidden, c is hidden and b is not written.
    for (const QString& id : stored - assetIds) {
        auto unhiding = m_cache.setAssetHidden(id, false);
        co_await std::move(unhiding);
    }
    for (const QString& id : assetIds - stored) {
        auto hiding = m_cache.setAssetHidden(id, true);
        co_await std::move(hiding);
    }
}

} // namespace glimmerdeck::search
