#pragma once

#include "search/DuplicateSignaturesProviding.h"

namespace glimmerdeck::library {
class SQLiteCacheService;
}

namespace glimmerdeck::search {

// The stored duplicate signatures, read from the cache store (which must outlive it); a store failure
// is thrown.
class LiveDuplicateSignaturesProvider final : public DuplicateSignaturesProviding {
public:
    explicit LiveDuplicateSignaturesProvider(library::SQLiteCacheService& cache);

    QCoro::Task<QHash<QString, QString>> duplicateSignatures(QSet<QString> assetIds) override;

private:
    library::SQLiteCacheService& m_cache;
};

} // namespace glimmerdeck::search
