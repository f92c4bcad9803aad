#pragma once

#include "library/SQLiteCacheService.h"

#include <QSet>
#include <QString>

#include <optional>

namespace glimmerdeck::library {

// Narrow, purpose-named views of the cache store for other subsystems.

class SQLiteEmbeddingRepository {
public:
    explicit SQLiteEmbeddingRepository(SQLiteCacheService& cacheService) : m_cacheService(cacheService) {}
    static SQLiteEmbeddingRepository& shared();
    // The assets with SigLIP 2 vectors; throws when the database cannot be read.
    QCoro::Task<QSet<QString>> imageEmbeddedAssetIds();

private:
    SQLiteCacheService& m_cacheService;
};

class SQLiteHiddenAssetsRepository {
public:
    explicit SQLiteHiddenAssetsRepository(SQLiteCacheService& cacheService) : m_cacheService(cacheService) {}
    static SQLiteHiddenAssetsRepository& shared();
    // Throws when the database cannot be read.
    QCoro::Task<QSet<QString>> hiddenAssetIds();

private:
    SQLiteCacheService& m_cacheService;
};

// Persisted identity and fingerprint data of Photos items, for the processing subsystems.
class SQLitePhotosRepository {
public:
    explicit SQLitePhotosRepository(SQLiteCacheService& cacheService) : m_cacheService(cacheService) {}
    static SQLitePhotosRepository& shared();
    // The asset that recorded this content fingerprint last; nothing on any failure.
    QCoro::Task<std::optional<QString>> assetIdForFingerprint(QString fingerprint);

private:
    SQLiteCacheService& m_cacheService;
};

} // namespace glimmerdeck::library
