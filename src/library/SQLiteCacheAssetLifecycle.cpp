/*
 * Keeps the rows that follow an asset through its life: dates, deletion tombstones, purging,
 * renaming to a new id, copying to another id and removal of the database files. Work is handed to
 * perform, and each operation that runs SQL calls ensureInitializedOnStore before its first
 * statement. Changes that span several rows share one immediate transaction and count only once
 * commit is reached. Purging and renaming also touch duplicate signatures, so they post a change
 * notification after the commit, when the new state can already be read.
 */
#include "library/AppNotifications.h"
#include "library/AssetFingerprints.h"
#include "library/SQLiteCacheService.h"

#include "core/SQLiteTransaction.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

namespace glimmerdeck::library {

namespace {

const QString kPhotosPrefix = QStringLiteral("photos://");

std::optional<QString> photosLocalIdentifier(const QString& assetId) {
    if (!assetId.startsWith(kPhotosPrefix) || assetId.size() == kPhotosPrefix.size()) return std::nullopt;
    return assetId.mid(kPhotosPrefix.size());
}

// Builds a copy within one table: the first parameter is the target id, the second the source id.
// The two-argument arg fills both uses of %1 and %2 in one pass. If the source has no row, the
// SELECT is empty, so nothing is inserted and an existing target row stays as it was. Names are
// spliced in as text because SQLite cannot bind identifiers, so pass only literals.
QString cloneStatement(const QString& table, const QString& columns) {
    return QStringLiteral("INSERT OR REPLACE INTO %1 (asset_id, %2)\nSELECT ?, %2\nFROM %1\nWHERE asset_id = ?")
        .arg(table, columns);
}

} // namespace

QCoro::Task<> SQLiteCacheService::upsertAssetDates(QList<AssetDateRecord> records) {
    return perform([this, records = std::move(records)] {
        if (records.isEmpty()) return;
        ensureInitializedOnStore();
        // One timestamp for the whole batch, so its rows share the same recorded_at.
        const double now = nowSeconds();
        SQLiteTransaction transaction(connection(), SQLiteTransaction::Mode::immediate);
        for (const AssetDateRecord& record : records) {
            statement(QStringLiteral("    INSERT OR REPLACE INTO asset_dates\n    (asset_id, created_at, source_kind, recorded_at)\n"
                                     "    VALUES (?, ?, ?, ?)"))
                .bind(1, record.assetId)
                .bind(2, record.createdAt ? std::optional<double>(seconds(*record.createdAt)) : std::nullopt)
                .bind(3, AssetDateRecord::rawValue(record.sourceKind))
                .bind(4, now)
                .execute();
        }
        transaction.commit();
    });
}

// Returns only assets whose date is known. An id absent here may still have a row with a NULL
// date, so use readAssetDateIDs to learn whether a row exists.
QCoro::Task<QHash<QString, QDateTime>> SQLiteCacheService::readAssetDates() {
    return perform([this] {
        ensureInitializedOnStore();
        QHash<QString, QDateTime> dates;
        auto read = statement(QStringLiteral("SELECT asset_id, created_at FROM asset_dates WHERE created_at IS NOT NULL"));
        while (read.step()) {
            if (read.isNull(0)) continue;
            dates.insert(read.text(0), dateFromSeconds(read.real(1)));
        }
        return dates;
    });
}

// Lists every asset with a date row, including those recorded with no date.
QCoro::Task<QSet<QString>> SQLiteCacheService::readAssetDateIDs() {
    return perform([this] {
        ensureInitializedOnStore();
        auto read = statement(QStringLiteral("SELECT asset_id FROM asset_dates"));
        return readTextSet(read);
    });
}

// Expects an initialized store and leaves the transaction to the caller, so the single and the
// batch version can share it. Marking an id again replaces its row and renews created_at.
void SQLiteCacheService::writeTombstoneRow(const QString& assetId) {
    statement(QStringLiteral("INSERT OR REPLACE INTO pending_index_deletions (asset_id, created_at) VALUES (?, ?)"))
        .bind(1, assetId)
        .bind(2, nowSeconds())
        .execute();
}

QCoro::Task<> SQLiteCacheService::markPendingIndexDeletion(QString assetId) {
    return perform([this, assetId = std::move(assetId)] {
        ensureInitializedOnStore();
        writeTombstoneRow(assetId);
    });
}

// Writes the whole set in one transaction, so a failure part-way does not leave only some of the
// assets marked.
QCoro::Task<> SQLiteCacheService::markPendingIndexDeletions(QSet<QString> assetIds) {
    return perform([this, assetIds = std::move(assetIds)] {
        if (assetIds.isEmpty()) return;
        ensureInitializedOnStore();
        SQLiteTransaction transaction(connection(), SQLiteTransaction::Mode::immediate);
        for (const QString& assetId : assetIds) writeTombstoneRow(assetId);
        transaction.commit();
    });
}

QCoro::Task<QSet<QString>> SQLiteCacheService::readPendingIndexDeletions() {
    return perform([this] {
        ensureInitializedOnStore();
        auto read = statement(QStringLiteral("SELECT asset_id FROM pending_index_deletions"));
        return readTextSet(read);
    });
}

QCoro::Task<> SQLiteCacheService::purgeAssetData(QString assetId) { return purgeAssetRows(std::move(assetId), true); }

// Drops what processing produced but keeps the context, hidden flag, date, photos_cache row and
// any tombstone, so the asset itself stays known and can be processed again.
QCoro::Task<> SQLiteCacheService::purgeProcessingResults(QString assetId) {
    return purgeAssetRows(std::move(assetId), false);
}

// Shared body of both purges; wholeAsset decides whether the rows that describe the asset itself
// go too. The inner block ends the transaction before the notification is posted.
QCoro::Task<> SQLiteCacheService::purgeAssetRows(QString assetId, bool wholeAsset) {
    return perform([this, assetId = std::move(assetId), wholeAsset] {
        ensureInitializedOnStore();
        {
            SQLiteTransaction transaction(connection(), SQLiteTransaction::Mode::immediate);
            const auto run = [&](const QString& sql, const QString& value) { statement(sql).bind(1, value).execute(); };
            const auto deleteFrom = [&](const char* table) {
                run(QStringLiteral("DELETE FROM %1 WHERE asset_id = ?").arg(QLatin1String(table)), assetId);
            };
            // These go in both modes. Deleting fingerprints by asset_id also takes the presence
            // marker, since recordFingerprint stores that row under the same asset_id.
            for (const char* table : {"query_cache", "visual_description_cache", "ocr_cache", "embedding_metadata_cache",
                                      "siglip2_embedding_metadata_cache", "asset_fingerprints", "asset_duplicate_signatures"}) {
                deleteFrom(table);
            }
            if (wholeAsset) {
                for (const char* table : {"context_cache", "hidden_assets", "asset_dates"}) deleteFrom(table);
                if (const auto localIdentifier = photosLocalIdentifier(assetId)) {
                    run(QStringLiteral("DELETE FROM photos_cache WHERE local_identifier = ?"), *localIdentifier);
                }
                // The tombstone goes last: it must outlive every other row of the asset.
                deleteFrom("pending_index_deletions");
            }
            transaction.commit();
        }
        postAssetDuplicateSignatureDidChange(QStringList{assetId});
    });
}

// Renames an asset in every table listed below, inside one transaction: either all rows carry the
// new id or none do. Equal ids return early, before anything is logged or opened.
QCoro::Task<> SQLiteCacheService::migrateAssetIdentity(QString oldAssetId, QString newAssetId) {
    return perform([this, oldId = std::move(oldAssetId), newId = std::move(newAssetId)] {
        if (oldId == newId) return;
        logAppLifecycle(LogLevel::info, QStringLiteral("Migrating cached asset identity"));
        ensureInitializedOnStore();
        const auto oldLocal = photosLocalIdentifier(oldId);
        const auto newLocal = photosLocalIdentifier(newId);
        // True only if both ids are Photos ids. Then the new id may already have rows of its own,
        // and the OCR, date and photos_cache stages are written to cope with that.
        const bool photos = oldLocal && newLocal;

        // One statement with its two bound values, new key first and old key second. The name is
        // used both in the progress log and to report which stage failed.
        struct Stage {
            QString name;
            QString sql;
            QString first;
            QString second;
        };
        // With orReplace, a row already stored under the new id gives way to the moved one.
        // Without it, a uniqueness conflict raises an error, and that undoes the whole migration.
        const auto update = [&](const QString& table, bool orReplace) {
            return Stage{table,
                         QStringLiteral("UPDATE %1%2 SET asset_id = ? WHERE asset_id = ?")
                             .arg(orReplace ? QStringLiteral("OR REPLACE ") : QString(), table),
                         newId, oldId};
        };
        std::vector<Stage> stages = {
            update(QStringLiteral("ocr_cache"), photos),
            update(QStringLiteral("context_cache"), false),
            update(QStringLiteral("embedding_metadata_cache"), false),
            update(QStringLiteral("siglip2_embedding_metadata_cache"), false),
            update(QStringLiteral("query_cache"), false),
            update(QStringLiteral("visual_description_cache"), false),
            update(QStringLiteral("hidden_assets"), false),
        };
        if (photos) {
            // Merges instead of moving: a date already known under the new id wins, and the old
            // one only fills a gap. If the new row holds NULL and the old one 1000, the result is
            // 1000; if the new row holds 2000, it stays 2000. The old row is only read here and is
            // deleted after the stages have run.
            stages.push_back({QStringLiteral("asset_dates"),
                              QStringLiteral("INSERT INTO asset_dates (asset_id, created_at, source_kind, recorded_at)\n"
                                             "SELECT ?, created_at, source_kind, recorded_at FROM asset_dates WHERE asset_id = ?\n"
                                             "ON CONFLICT(asset_id) DO UPDATE SET\n"
                                             "    created_at = COALESCE(asset_dates.created_at, excluded.created_at)"),
                              newId, oldId});
        } else {
            stages.push_back(update(QStringLiteral("asset_dates"), false));
        }
        stages.push_back(update(QStringLiteral("asset_fingerprints"), false));
        stages.push_back(update(QStringLiteral("asset_duplicate_signatures"), true));
        // A pending deletion follows the asset, so it is not forgotten when the id changes.
        stages.push_back(update(QStringLiteral("pending_index_deletions"), false));
        if (photos) {
            stages.push_back({QStringLiteral("photos_cache"),
                              QStringLiteral("UPDATE OR REPLACE photos_cache SET local_identifier = ? WHERE local_identifier = ?"),
                              *newLocal, *oldLocal});
        }

        // Opening the transaction has its own handler because there is nothing to roll back yet;
        // the log then shows stage=begin instead of a table name.
        const auto begin = [this] {
            try {
                return SQLiteTransaction(connection(), SQLiteTransaction::Mode::immediate);
            } catch (const SQLiteResultError& error) {
                logAppLifecycle(LogLevel::error,
                                QStringLiteral("Cached asset identity migration failed (stage=begin, sqliteCode=%1)")
                                    .arg(error.resultCode()),
                                true);
                throw;
            }
        };
        // Declared outside the try block, as is stage, so that the handler can still roll back and
        // name the step that failed.
        SQLiteTransaction transaction = begin();
        QString stage;
        int total = 0;
        try {
            int movedFingerprints = 0;
            for (const Stage& s : stages) {
                stage = s.name;
                auto run = statement(s.sql);
                run.bind(1, s.first).bind(2, s.second).execute();
                // Read directly after execute, before another statement on the connection can
                // change the count.
                const int changes = run.changes();
                if (changes > 0) {
                    total += changes;
                    if (s.name == QStringLiteral("asset_fingerprints")) movedFingerprints = changes;
                    logAppLifecycle(LogLevel::info, QStringLiteral("SQLite: Migrated %1 row(s) in %2").arg(changes).arg(s.name));
                }
            }
            if (photos) {
                stage = QStringLiteral("remove old asset date");
                // The date stage above copied the row under the new id, so the old one has to be
                // removed separately.
                statement(QStringLiteral("DELETE FROM asset_dates WHERE asset_id = ?")).bind(1, oldId).execute();
            }
            // The update changed asset_id, but the marker's key itself encodes the old id.
            // Renaming "a" to "b" leaves a key ending in "YQ==" where "Yg==" is expected, so the
            // new marker is written and the old key deleted.
            if (movedFingerprints > 0) {
                stage = QStringLiteral("fingerprint presence");
                writeFingerprintRow(presenceMarkerFingerprint(newId), newId, nowSeconds());
                statement(QStringLiteral("DELETE FROM asset_fingerprints WHERE fingerprint = ?"))
                    .bind(1, presenceMarkerFingerprint(oldId))
                    .execute();
            }
            stage = QStringLiteral("commit");
            // Kept inside the try block so that a failing commit is logged and rolled back like
            // any other stage.
            transaction.commit();
        } catch (const SQLiteResultError& error) {
            // The rollback result is logged beside the original code, and the original error is
            // then rethrown, so the caller sees why the migration failed and not how the cleanup
            // went.
            const int rollback = transaction.rollback();
            logAppLifecycle(LogLevel::error,
                            QStringLiteral("Cached asset identity migration failed (stage=%1, sqliteCode=%2, rollbackCode=%3)")
                                .arg(stage)
                                .arg(error.resultCode())
                                .arg(rollback),
                            true);
            throw;
        }
        logAppLifecycle(LogLevel::info,
                        QStringLiteral("SQLite: Asset ID migration completed - total %1 record(s) migrated").arg(total));
        // Both ids are announced: the signature has left one and arrived at the other.
        postAssetDuplicateSignatureDidChange(QStringList{oldId, newId});
    });
}

// Copies processing results and context to a second asset and returns the number of rows written,
// 0 if the ids are equal or the source has none. Dates, hidden state, fingerprints, signatures and
// tombstones are not copied.
QCoro::Task<int> SQLiteCacheService::cloneAssetData(QString sourceAssetId, QString targetAssetId) {
    return perform([this, source = std::move(sourceAssetId), target = std::move(targetAssetId)] {
        if (source == target) return 0;
        logAppLifecycle(LogLevel::info, QStringLiteral("SQLite: Cloning asset data from '%1' to '%2'").arg(source, target));
        ensureInitializedOnStore();
        // The timestamps are among the copied columns, so a clone keeps the times of its source
        // and not the time of cloning.
        const QString keyValue = QStringLiteral("data, created_at, updated_at");
        const QString embedding = QStringLiteral("dimensions, magnitude, document_length, created_at, updated_at");
        // One transaction, and the processed marker last: a clone that fails part-way leaves the target
        // with nothing, never with a marker that claims results it does not have.
        const std::pair<QString, QString> steps[] = {
            {cloneStatement(QStringLiteral("visual_description_cache"), keyValue), QStringLiteral("visual description row(s)")},
            {cloneStatement(QStringLiteral("ocr_cache"), keyValue), QStringLiteral("OCR cache row(s)")},
            {cloneStatement(QStringLiteral("context_cache"), keyValue), QStringLiteral("context cache row(s)")},
            {cloneStatement(QStringLiteral("embedding_metadata_cache"), embedding), QStringLiteral("text embedding metadata row(s)")},
            {cloneStatement(QStringLiteral("siglip2_embedding_metadata_cache"), embedding),
             QStringLiteral("SigLIP 2 embedding metadata row(s)")},
            {cloneStatement(QStringLiteral("query_cache"), keyValue), QStringLiteral("query cache row(s)")},
        };
        // Log lines are collected here and written after the commit, so the log never reports rows
        // that were rolled back.
        QStringList lines;
        int total = 0;
        {
            SQLiteTransaction transaction(connection(), SQLiteTransaction::Mode::immediate);
            for (const auto& [sql, label] : steps) {
                auto clone = statement(sql);
                clone.bind(1, target).bind(2, source).execute();
                const int changes = clone.changes();
                if (changes > 0) {
                    total += changes;
                    lines.append(QStringLiteral("SQLite: Cloned %1 %2").arg(changes).arg(label));
                }
            }
            transaction.commit();
        }
        for (const QString& line : std::as_const(lines)) logAppLifecycle(LogLevel::info, line);
        if (total > 0) {
            logAppLifecycle(LogLevel::info, QStringLiteral("SQLite: Cloned %1 total row(s) from '%2' to '%3'")
                                                .arg(total)
                                                .arg(source, target));
        }
        return total;
    });
}

// Collects the ids that start with the prefix from five tables; UNION removes duplicates, so an
// asset present in several of them appears once. For "shots_a/" it finds "shots_a/1.png" but not
// "shotsXa/1.png".
QCoro::Task<QSet<QString>> SQLiteCacheService::readAssetIdsMatching(QString prefix) {
    return perform([this, prefix = std::move(prefix)] {
        ensureInitializedOnStore();
        // An exact, case-sensitive prefix test: folder names are outside input, and LIKE would treat
        // "_" and "%" as wildcards and fold ASCII case, reaching into sibling folders.
        QString sql;
        for (const char* table : {"ocr_cache", "query_cache", "embedding_metadata_cache",
                                  "siglip2_embedding_metadata_cache", "context_cache"}) {
            if (!sql.isEmpty()) sql += QStringLiteral("\n    UNION\n");
            // The numbered parameter ?1 is the same in every SELECT, so the single bind below
            // serves them all.
            sql += QStringLiteral("    SELECT asset_id FROM %1 WHERE substr(asset_id, 1, length(?1)) = ?1")
                       .arg(QLatin1String(table));
        }
        auto read = statement(sql);
        read.bind(1, prefix);
        return readTextSet(read);
    });
}

QCoro::Task<> SQLiteCacheService::deleteDatabaseFiles() {
    // The epoch moves before the operation queues, so a snapshot save already waiting behind it is dropped.
    m_startupPresentationEpoch.fetch_add(1);
    return perform([this] {
        // The connection must be closed first: an open handle could keep writing to a removed
        // file, and on Windows it would block the removal.
        close();
        // The copy of a damaged database holds the same data, and goes with it.
        const QString aside = damagedCopyPath();
        // The -wal and -shm companions must go too, because the log can hold committed data that
        // has not reached the main file yet.
        for (const QString& path : {m_dbPath, m_dbPath + QStringLiteral("-wal"), m_dbPath + QStringLiteral("-shm"), aside,
                                    aside + QStringLiteral("-wal"), aside + QStringLiteral("-shm")}) {
            QFile file(path);
            if (!file.exists()) continue;
            const QString name = QFileInfo(path).fileName();
            // A file that cannot be removed is logged and the loop goes on, so one failure does
            // not keep the others on disk.
            if (file.remove()) {
                logAppLifecycle(LogLevel::info, QStringLiteral("SQLite: Deleted database file at ") + name);
            } else {
                logAppLifecycle(LogLevel::error,
                                QStringLiteral("SQLite: Failed to delete database file %1: %2").arg(name, file.errorString()), true);
            }
        }
    });
}

} // namespace glimmerdeck::library
