/*
 * Forwards the set of asset ids to the cache store and hands back the store's own task, adding no
 * caching or filtering.
 */
#include "search/LiveDuplicateSignaturesProvider.h"

#include "library/SQLiteCacheService.h"

namespace glimmerdeck::search {

LiveDuplicateSignaturesProvider::LiveDuplicateSignaturesProvider(library::SQLiteCacheService& cache) : m_cache(cache) {}

QCoro::Task<QHash<QString, QString>> LiveDuplicateSignaturesProvider::duplicateSignatures(QSet<QString> assetIds) {
    return m_cache.loadDuplicateSignatures(std::move(assetIds));
}

} // namespace glimmerdeck::search
