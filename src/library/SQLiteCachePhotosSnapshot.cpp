#include "library/AppNotifications.h"
#include "library/SQLiteCacheService.h"
#include "library/SQLiteStatementSupport.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>

namespace glimmerdeck::library {

using namespace sqlitesupport;

namespace {

constexpr int kPreviewPageLimit = 48;
constexpr int kSnapshotLookupLimit = 48;
constexpr int kAvailabilityLimit = 96;
constexpr qsizetype kMaxStartupSnapshotBytes = 65536;

std::optional<QDateTime> dateColumn(sqlite3_stmt* statement, int column) {
    if (isNull(statement, column)) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(sqlite3_column_double(statement, column) * 1000.0), Qt::UTC);
}

void bindDate(sqlite3_stmt* statement, int index, const std::optional<QDateTime>& date) {
    if (date) {
        sqlite3_bind_double(statement, index, double(date->toMSecsSinceEpoch()) / 1000.0);
    } else {
        sqlite3_bind_null(statement, index);
    }
}

// The start-up snapshot's validating decode: small, JSON, version 1, at most 48 members, unique ids.
bool isValidStartupSnapshot(const QByteArray& data) {
    if (data.size() > kMaxStartupSnapshotBytes) return false;
    try {
        const auto json = nlohmann::json::parse(data.constBegin(), data.constEnd());
        if (!json.is_object() || !json.contains("configuration")) return false;
        if (json.at("version").get<int>() != 1) return false;
        const auto& members = json.at("members");
        if (!members.is_array() || members.size() > 48) return false;
        std::set<std::string> ids;
        for (const auto& member : members) {
            if (!ids.insert(member.at("id").dump()).second) return false;
        }
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

} // namespace

QCoro::Task<> SQLiteCacheService::cachePhotosAssets(QList<PhotosAsset> assets) {
    return perform([this, assets = std::move(assets)] {
        ensureInitializedOnStore();
        if (assets.isEmpty()) return;
        const double now = nowSeconds();
        ImmediateTransaction transaction(m_db);
        sqlite3_stmt* statement = preparedStatement(QStringLiteral(
            "    INSERT OR REPLACE INTO photos_cache\n    (local_identifier, creation_date, pixel_width, pixel_height, cached_at)\n"
            "    VALUES (?, ?, ?, ?, ?)"));
        for (const PhotosAsset& asset : assets) {
            SQLiteStatementReset reset(statement);
            bindText(statement, 1, asset.localIdentifier);
            bindDate(statement, 2, asset.creationDate);
            // Photos sizes are far below 32 bits; anything larger is clamped rather than wrapped.
            sqlite3_bind_int(statement, 3, int(std::clamp<qint64>(asset.pixelWidth, 0, std::numeric_limits<qint32>::max())));
            sqlite3_bind_int(statement, 4, int(std::clamp<qint64>(asset.pixelHeight, 0, std::numeric_limits<qint32>::max())));
            sqlite3_bind_double(statement, 5, now);
            if (sqlite3_step(statement) != SQLITE_DONE) {
                logAppLifecycle(LogLevel::error, QStringLiteral("SQLiteCacheService: Failed to cache photo ") + asset.localIdentifier, true);
                fail(SQLiteError::Code::cannotExecuteStatement);
            }
        }
        transaction.commit();
    });
}

QCoro::Task<QList<PhotosAsset>> SQLiteCacheService::loadCachedPhotosAssets() {
    return perform([this] {
        QList<PhotosAsset> assets;
        try {
            ensureInitializedOnStore();
            sqlite3_stmt* statement = preparedStatement(QStringLiteral(
                "SELECT local_identifier, creation_date, pixel_width, pixel_height FROM photos_cache ORDER BY creation_date DESC"));
            SQLiteStatementReset reset(statement);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                if (isNull(statement, 0)) continue;
                assets.append({columnText(statement, 0), dateColumn(statement, 1), sqlite3_column_int(statement, 2),
                               sqlite3_column_int(statement, 3)});
            }
        } catch (const std::exception&) {
            return QList<PhotosAsset>();
        }
        return assets;
    });
}

QCoro::Task<> SQLiteCacheService::removeCachedPhotosAssets(QStringList localIdentifiers) {
    return perform([this, localIdentifiers = std::move(localIdentifiers)] {
        ensureInitializedOnStore();
        if (localIdentifiers.isEmpty()) return;
        ImmediateTransaction transaction(m_db);
        sqlite3_stmt* statement = preparedStatement(QStringLiteral("DELETE FROM photos_cache WHERE local_identifier = ?"));
        for (const QString& identifier : localIdentifiers) {
            SQLiteStatementReset reset(statement);
            bindText(statement, 1, identifier);
            if (sqlite3_step(statement) != SQLITE_DONE) {
                logAppLifecycle(LogLevel::error, QStringLiteral("SQLiteCacheService: Failed to remove cached photo ") + identifier, true);
                fail(SQLiteError::Code::cannotExecuteStatement);
            }
        }
        transaction.commit();
    });
}

QCoro::Task<> SQLiteCacheService::clearPhotosAssetData() {
    return perform([this] {
        ensureInitializedOnStore();
        int total = 0;
        {
            ImmediateTransaction transaction(m_db);
            for (const char* table : {"query_cache", "visual_description_cache", "ocr_cache", "context_cache",
                                      "embedding_metadata_cache", "siglip2_embedding_metadata_cache", "hidden_assets",
                                      "asset_dates", "asset_duplicate_signatures", "asset_fingerprints"}) {
                sqlite3_stmt* statement =
                    preparedStatement(QStringLiteral("DELETE FROM %1 WHERE asset_id LIKE ?").arg(QLatin1String(table)));
                SQLiteStatementReset reset(statement);
                bindText(statement, 1, QStringLiteral("photos://%"));
                stepDone(statement);
                total += sqlite3_changes(m_db);
            }
            sqlite3_stmt* all = preparedStatement(QStringLiteral("DELETE FROM photos_cache"));
            SQLiteStatementReset reset(all);
            stepDone(all);
            total += sqlite3_changes(m_db);
            transaction.commit();
        }
        logAppLifecycle(LogLevel::info, QStringLiteral("SQLite: Cleared Photos asset data across caches (rows: %1)").arg(total));
        postAssetDuplicateSignatureDidChange(std::nullopt);
    });
}

QCoro::Task<QList<PhotosAsset>> SQLiteCacheService::readPhotosAssetRows(int limit) {
    return perform([this, limit] {
        ensureInitializedOnStore();
        sqlite3_stmt* statement = preparedStatement(QStringLiteral(
            "SELECT local_identifier, creation_date, pixel_width, pixel_height\nFROM photos_cache p\n"
            "WHERE NOT EXISTS (SELECT 1 FROM hidden_assets h\n    WHERE h.asset_id = 'photos://' || p.local_identifier)\n"
            "  AND NOT EXISTS (SELECT 1 FROM pending_index_deletions d\n    WHERE d.asset_id = 'photos://' || p.local_identifier)\n"
            "ORDER BY creation_date DESC, local_identifier ASC LIMIT ?"));
        SQLiteStatementReset reset(statement);
        sqlite3_bind_int(statement, 1, std::min(limit, kPreviewPageLimit));
        QList<PhotosAsset> assets;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            if (isNull(statement, 0)) fail(SQLiteError::Code::cannotExecuteStatement);
            assets.append({columnText(statement, 0), dateColumn(statement, 1), sqlite3_column_int(statement, 2),
                           sqlite3_column_int(statement, 3)});
        }
        if (rc != SQLITE_DONE) fail(SQLiteError::Code::cannotExecuteStatement);
        return assets;
    });
}

QCoro::Task<QList<PhotosAsset>> SQLiteCacheService::cachedPhotosAssets(QStringList assetIds) {
    return perform([this, assetIds = std::move(assetIds)] {
        if (assetIds.size() > kSnapshotLookupLimit) fail(SQLiteError::Code::cannotExecuteStatement);
        ensureInitializedOnStore();
        sqlite3_stmt* statement = preparedStatement(
            QStringLiteral("SELECT creation_date, pixel_width, pixel_height FROM photos_cache WHERE local_identifier = ?"));
        QList<PhotosAsset> assets;
        for (const QString& assetId : assetIds) {
            if (!assetId.startsWith(PhotosAsset::idPrefix)) continue;
            const QString identifier = assetId.mid(PhotosAsset::idPrefix.size());
            SQLiteStatementReset reset(statement);
            bindText(statement, 1, identifier);
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_DONE) continue;
            if (rc != SQLITE_ROW) fail(SQLiteError::Code::cannotExecuteStatement);
            assets.append({identifier, dateColumn(statement, 0), sqlite3_column_int(statement, 1), sqlite3_column_int(statement, 2)});
        }
        return assets;
    });
}

QCoro::Task<QSet<QString>> SQLiteCacheService::isAssetAvailable(QStringList assetIds) {
    return perform([this, assetIds = std::move(assetIds)] {
        ensureInitializedOnStore();
        if (assetIds.size() > kAvailabilityLimit) fail(SQLiteError::Code::cannotExecuteStatement);
        sqlite3_stmt* statement = preparedStatement(
            QStringLiteral("SELECT NOT EXISTS (SELECT 1 FROM hidden_assets WHERE asset_id = ?)\n"
                           "   AND NOT EXISTS (SELECT 1 FROM pending_index_deletions WHERE asset_id = ?)"));
        QSet<QString> available;
        for (const QString& assetId : assetIds) {
            SQLiteStatementReset reset(statement);
            bindText(statement, 1, assetId);
            bindText(statement, 2, assetId);
            if (sqlite3_step(statement) != SQLITE_ROW) fail(SQLiteError::Code::cannotExecuteStatement);
            if (sqlite3_column_int(statement, 0) != 0) available.insert(assetId);
        }
        return available;
    });
}

QCoro::Task<SQLiteCacheService::StartupPresentationRead> SQLiteCacheService::readStartupPresentationData() {
    return perform([this] {
        ensureInitializedOnStore();
        sqlite3_stmt* statement = preparedStatement(QStringLiteral("SELECT data FROM startup_presentation WHERE key = 1"));
        SQLiteStatementReset reset(statement);
        StartupPresentationRead read;
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            if (!isNull(statement, 0) && sqlite3_column_bytes(statement, 0) <= kMaxStartupSnapshotBytes) {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
                read.data = QByteArray(bytes, sqlite3_column_bytes(statement, 0));
            }
        } else if (rc != SQLITE_DONE) {
            fail(SQLiteError::Code::cannotExecuteStatement);
        }
        read.epoch = m_startupPresentationEpoch.load();
        return read;
    });
}

QCoro::Task<> SQLiteCacheService::saveStartupPresentation(QByteArray data, quint64 epoch) {
    return perform([this, data = std::move(data), epoch] {
        if (epoch != m_startupPresentationEpoch.load()) return;
        if (!isValidStartupSnapshot(data)) fail(SQLiteError::Code::encodingError);
        const QString text = QString::fromUtf8(data);
        if (text.toUtf8() != data) fail(SQLiteError::Code::encodingError);
        ensureInitializedOnStore();
        if (epoch != m_startupPresentationEpoch.load()) return;
        sqlite3_stmt* statement = preparedStatement(QStringLiteral("INSERT OR REPLACE INTO startup_presentation (key, data) VALUES (1, ?)"));
        SQLiteStatementReset reset(statement);
        bindText(statement, 1, text);
        stepDone(statement);
    });
}

} // namespace glimmerdeck::library
