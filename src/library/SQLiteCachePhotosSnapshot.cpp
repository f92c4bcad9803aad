#include "library/AppNotifications.h"
#include "library/SQLiteCacheService.h"

#include "core/SQLiteTransaction.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>

namespace glimmerdeck::library {

namespace {

constexpr int kPreviewPageLimit = 48;
constexpr int kSnapshotLookupLimit = 48;
constexpr int kAvailabilityLimit = 96;
constexpr qsizetype kMaxStartupSnapshotBytes = 65536;

// Photos sizes are far below 32 bits; anything larger is clamped rather than wrapped.
int clampedSize(qint64 size) { return int(std::clamp<qint64>(size, 0, std::numeric_limits<qint32>::max())); }

// The start-up snapshot's validating decode: small, JSON, version 1, at most 48 members, unique ids.
bool isValidStartupSnapshot(const QByteArray& data) {
    // Size is tested before parsing, so an oversized blob costs no parse. Exactly 65536 bytes
    // still passes.
    if (data.size() > kMaxStartupSnapshotBytes) return false;
    try {
        const auto json = nlohmann::json::parse(data.constBegin(), data.constEnd());
        if (!json.is_object() || !json.contains("configuration")) return false;
        // at() throws when "version" or "members" is missing, and get<int>() when the value cannot
        // convert, such as a string. The catch below turns these into a plain false.
        if (json.at("version").get<int>() != 1) return false;
        const auto& members = json.at("members");
        if (!members.is_array() || members.size() > 48) return false;
        std::set<std::string> ids;
        for (const auto& member : members) {
            // Ids are compared by their dumped JSON text, so the number 1 and the string "1" count
            // as different, while two equal strings reject the whole snapshot.
            if (!ids.insert(member.at("id").dump()).second) return false;
        }
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

} // namespace

// Reads five neighbouring columns: date, width, height, path and revision. The identifier comes
// separately because not every query selects it: list queries have it in column 0 and pass 1 as
// firstColumn, the lookup by id passes 0.
PhotosAsset SQLiteCacheService::readPhotosAsset(const SQLiteStatement& row, int firstColumn, const QString& localIdentifier) {
    return {localIdentifier, row.isNull(firstColumn) ? std::nullopt : std::optional(dateFromSeconds(row.real(firstColumn))),
            row.int64(firstColumn + 1), row.int64(firstColumn + 2), row.text(firstColumn + 3), row.text(firstColumn + 4)};
}

QCoro::Task<> SQLiteCacheService::cachePhotosAssets(QList<PhotosAsset> assets) {
    return perform([this, assets = std::move(assets)] {
        ensureInitializedOnStore();
        // An empty list still opens the database first, so an opening failure is reported even
        // when there is nothing to write.
        if (assets.isEmpty()) return;
        // Taken once, so all rows of the batch carry the same cached_at.
        const double now = nowSeconds();
        SQLiteTransaction transaction(connection(), SQLiteTransaction::Mode::immediate);
        for (const PhotosAsset& asset : assets) {
            auto write = statement(QStringLiteral(
                "    INSERT OR REPLACE INTO photos_cache\n"
                "    (local_identifier, creation_date, pixel_width, pixel_height, cached_at, relative_path,\n"
                "     content_revision)\n"
                "    VALUES (?, ?, ?, ?, ?, ?, ?)"));
            // Bind order follows the column list above. A missing date and an empty path or
            // revision are stored as NULL. Sizes are clamped: -5 becomes 0 and 5000000000 becomes
            // 2147483647.
            write.bind(1, asset.localIdentifier)
                .bind(2, asset.creationDate ? std::optional<double>(seconds(*asset.creationDate)) : std::nullopt)
                .bind(3, clampedSize(asset.pixelWidth))
                .bind(4, clampedSize(asset.pixelHeight))
                .bind(5, now)
                .bind(6, asset.relativePath.isEmpty() ? std::nullopt : std::optional(asset.relativePath))
                .bind(7, asset.contentRevision.isEmpty() ? std::nullopt : std::optional(asset.contentRevision));
            // The log adds which asset failed. Rethrowing ends the loop before the commit and lets
            // perform turn the error into an SQLiteError for the caller.
            try {
                write.execute();
            } catch (const SQLiteResultError&) {
                logAppLifecycle(LogLevel::error, QStringLiteral("SQLiteCacheService: Failed to cache photo ") + asset.localIdentifier, true);
                throw;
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
            // SQLite sorts NULL below every other value, so in descending order the assets without
            // a creation date come last.
            auto read = statement(QStringLiteral(
                "SELECT local_identifier, creation_date, pixel_width, pixel_height, relative_path, content_revision "
                "FROM photos_cache ORDER BY creation_date DESC"));
            while (read.step()) {
                if (!read.isNull(0)) assets.append(readPhotosAsset(read, 1, read.text(0)));
            }
        } catch (const std::exception&) {
            // Any failure, a read that breaks off included, gives the empty list, never a part of the rows.
            return QList<PhotosAsset>();
        }
        return assets;
    });
}

QCoro::Task<> SQLiteCacheService::removeCachedPhotosAssets(QStringList localIdentifiers) {
    return perform([this, localIdentifiers = std::move(localIdentifiers)] {
        ensureInitializedOnStore();
        if (localIdentifiers.isEmpty()) return;
        SQLiteTransaction transaction(connection(), SQLiteTransaction::Mode::immediate);
        // An identifier without a row deletes nothing and is no error, so removing the same asset
        // twice is harmless.
        for (const QString& identifier : localIdentifiers) {
            try {
                statement(QStringLiteral("DELETE FROM photos_cache WHERE local_identifier = ?")).bind(1, identifier).execute();
            } catch (const SQLiteResultError&) {
                logAppLifecycle(LogLevel::error, QStringLiteral("SQLiteCacheService: Failed to remove cached photo ") + identifier, true);
                throw;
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
            // The inner block ends the transaction object before the log line and the
            // notification, which are therefore reached only once the commit has succeeded.
            SQLiteTransaction transaction(connection(), SQLiteTransaction::Mode::immediate);
            for (const char* table : {"query_cache", "visual_description_cache", "ocr_cache", "context_cache",
                                      "embedding_metadata_cache", "siglip2_embedding_metadata_cache", "hidden_assets",
                                      "asset_dates", "asset_duplicate_signatures", "asset_fingerprints"}) {
                // A table name cannot be a bound parameter, so it goes into the SQL text; it comes
                // only from the fixed list above.
                auto remove = statement(QStringLiteral("DELETE FROM %1 WHERE asset_id LIKE ?").arg(QLatin1String(table)));
                remove.bind(1, QStringLiteral("photos://%")).execute();
                total += remove.changes();
            }
            // This table has no source prefix to filter on: every row is a Photos asset, so all of
            // them go.
            auto all = statement(QStringLiteral("DELETE FROM photos_cache"));
            all.execute();
            total += all.changes();
            transaction.commit();
        }
        logAppLifecycle(LogLevel::info, QStringLiteral("SQLite: Cleared Photos asset data across caches (rows: %1)").arg(total));
        postAssetDuplicateSignatureDidChange(std::nullopt);
    });
}

QCoro::Task<QList<PhotosAsset>> SQLiteCacheService::readPhotosAssetRows(int limit) {
    return perform([this, limit] {
        ensureInitializedOnStore();
        // Leaves out assets that are hidden or await index deletion. The identifier breaks ties
        // between equal dates; without it the rows at the edge of the page could differ from one
        // read to the next.
        auto read = statement(QStringLiteral(
            "SELECT local_identifier, creation_date, pixel_width, pixel_height, relative_path, content_revision\n"
            "FROM photos_cache p\n"
            "WHERE NOT EXISTS (SELECT 1 FROM hidden_assets h\n    WHERE h.asset_id = 'photos://' || p.local_identifier)\n"
            "  AND NOT EXISTS (SELECT 1 FROM pending_index_deletions d\n    WHERE d.asset_id = 'photos://' || p.local_identifier)\n"
            "ORDER BY creation_date DESC, local_identifier ASC LIMIT ?"));
        // A request for 100 rows is cut to 48, a request for 10 stays 10.
        read.bind(1, std::min(limit, kPreviewPageLimit));
        QList<PhotosAsset> assets;
        while (read.step()) {
            // Unlike loadCachedPhotosAssets, which skips such a row, a null identifier here fails
            // the whole read.
            if (read.isNull(0)) throw SQLiteError(SQLiteError::Code::cannotExecuteStatement);
            assets.append(readPhotosAsset(read, 1, read.text(0)));
        }
        return assets;
    });
}

QCoro::Task<QList<PhotosAsset>> SQLiteCacheService::cachedPhotosAssets(QStringList assetIds) {
    return perform([this, assetIds = std::move(assetIds)] {
        // Checked before the database is opened: 48 ids are accepted, 49 throw and nothing is
        // looked up.
        if (assetIds.size() > kSnapshotLookupLimit) throw SQLiteError(SQLiteError::Code::cannotExecuteStatement);
        ensureInitializedOnStore();
        QList<PhotosAsset> assets;
        for (const QString& assetId : assetIds) {
            // Ids of other sources and ids without a row are passed over, so the result may be
            // shorter than the request. What is found keeps the order of the request.
            if (!assetId.startsWith(PhotosAsset::idPrefix)) continue;
            const QString identifier = assetId.mid(PhotosAsset::idPrefix.size());
            auto read = statement(
                QStringLiteral("SELECT creation_date, pixel_width, pixel_height, relative_path, content_revision "
                               "FROM photos_cache WHERE local_identifier = ?"));
            if (read.bind(1, identifier).step()) assets.append(readPhotosAsset(read, 0, identifier));
        }
        return assets;
    });
}

// Returns the subset of ids that are neither hidden nor awaiting deletion. The asset itself is not
// looked up, so an id that no table knows counts as available.
QCoro::Task<QSet<QString>> SQLiteCacheService::isAssetAvailable(QStringList assetIds) {
    return perform([this, assetIds = std::move(assetIds)] {
        ensureInitializedOnStore();
        if (assetIds.size() > kAvailabilityLimit) throw SQLiteError(SQLiteError::Code::cannotExecuteStatement);
        QSet<QString> available;
        for (const QString& assetId : assetIds) {
            auto read = statement(QStringLiteral("SELECT NOT EXISTS (SELECT 1 FROM hidden_assets WHERE asset_id = ?)\n"
                                                 "   AND NOT EXISTS (SELECT 1 FROM pending_index_deletions WHERE asset_id = ?)"));
            // The query always yields its one row; anything else is a failure.
            if (!read.bind(1, assetId).bind(2, assetId).step()) throw SQLiteError(SQLiteError::Code::cannotExecuteStatement);
            if (read.int64(0) != 0) available.insert(assetId);
        }
        return available;
    });
}

QCoro::Task<SQLiteCacheService::StartupPresentationRead> SQLiteCacheService::readStartupPresentationData() {
    return perform([this] {
        ensureInitializedOnStore();
        auto read = statement(QStringLiteral("SELECT data FROM startup_presentation WHERE key = 1"));
        StartupPresentationRead result;
        // A missing, null or oversized row leaves data empty instead of failing. The byte count is
        // tested before blob() fetches the value.
        if (read.step() && !read.isNull(0) && read.byteCount(0) <= kMaxStartupSnapshotBytes) result.data = read.blob(0);
        // Returned even without data, so that a caller can prepare a first snapshot and save it
        // under this epoch.
        result.epoch = m_startupPresentationEpoch.load();
        return result;
    });
}

QCoro::Task<> SQLiteCacheService::saveStartupPresentation(QByteArray data, quint64 epoch) {
    return perform([this, data = std::move(data), epoch] {
        // Data prepared under epoch 3 is dropped here once the epoch is 4, before any time goes
        // into validating it.
        if (epoch != m_startupPresentationEpoch.load()) return;
        if (!isValidStartupSnapshot(data)) throw SQLiteError(SQLiteError::Code::encodingError);
        const QString text = QString::fromUtf8(data);
        // fromUtf8 replaces malformed bytes, so text that does not encode back to the same bytes
        // would be stored altered. It is refused instead.
        if (text.toUtf8() != data) throw SQLiteError(SQLiteError::Code::encodingError);
        ensureInitializedOnStore();
        // The epoch is atomic and can move while the data is validated and the database opened, so
        // it is compared again right before the write.
        if (epoch != m_startupPresentationEpoch.load()) return;
        // The key is fixed at 1, the one readStartupPresentationData asks for, so each save
        // replaces the previous snapshot.
        statement(QStringLiteral("INSERT OR REPLACE INTO startup_presentation (key, data) VALUES (1, ?)")).bind(1, text).execute();
    });
}

} // namespace glimmerdeck::library
