#include "library/SQLiteRepositories.h"

#include "library/SQLiteStatementSupport.h"

namespace glimmerdeck::library {

using namespace sqlitesupport;

namespace {

QCoro::Task<QSet<QString>> readIdColumn(SQLiteCacheService& store, QString sql) {
    return store.perform([&store, sql = std::move(sql)] {
        store.ensureInitializedOnStore();
        sqlite3_stmt* statement = store.preparedStatement(sql);
        SQLiteStatementReset reset(statement);
        return readTextSet(statement);
    });
}

} // namespace

SQLiteEmbeddingRepository& SQLiteEmbeddingRepository::shared() {
    static auto* repository = new SQLiteEmbeddingRepository(SQLiteCacheService::shared());
    return *repository;
}

QCoro::Task<QSet<QString>> SQLiteEmbeddingRepository::imageEmbeddedAssetIds() {
    return readIdColumn(m_cacheService, QStringLiteral("SELECT asset_id FROM siglip2_embedding_metadata_cache"));
}

SQLiteHiddenAssetsRepository& SQLiteHiddenAssetsRepository::shared() {
    static auto* repository = new SQLiteHiddenAssetsRepository(SQLiteCacheService::shared());
    return *repository;
}

QCoro::Task<QSet<QString>> SQLiteHiddenAssetsRepository::hiddenAssetIds() {
    return readIdColumn(m_cacheService, QStringLiteral("SELECT asset_id FROM hidden_assets"));
}

SQLitePhotosRepository& SQLitePhotosRepository::shared() {
    static auto* repository = new SQLitePhotosRepository(SQLiteCacheService::shared());
    return *repository;
}

QCoro::Task<std::optional<QString>> SQLitePhotosRepository::assetIdForFingerprint(QString fingerprint) {
    SQLiteCacheService& store = m_cacheService;
    return store.perform([&store, fingerprint = std::move(fingerprint)]() -> std::optional<QString> {
        try {
            store.ensureInitializedOnStore();
            sqlite3_stmt* statement =
                store.preparedStatement(QStringLiteral("SELECT asset_id FROM asset_fingerprints WHERE fingerprint = ?"));
            SQLiteStatementReset reset(statement);
            bindText(statement, 1, fingerprint);
            if (sqlite3_step(statement) == SQLITE_ROW && !isNull(statement, 0)) return columnText(statement, 0);
        } catch (const std::exception&) {
        }
        return std::nullopt;
    });
}

} // namespace glimmerdeck::library
