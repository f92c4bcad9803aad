#include "library/AppNotifications.h"
#include "library/AssetFingerprints.h"
#include "library/SQLiteCacheService.h"
#include "library/SQLiteStatementSupport.h"

#include <QList>

namespace glimmerdeck::library {

using namespace sqlitesupport;

namespace {

const QString kInsertFingerprint = QStringLiteral(
    "    INSERT OR REPLACE INTO asset_fingerprints\n    (fingerprint, asset_id, created_at)\n    VALUES (?, ?, ?)");
const QString kInsertSignature = QStringLiteral(
    "    INSERT OR REPLACE INTO asset_duplicate_signatures\n    (asset_id, signature, created_at)\n    VALUES (?, ?, ?)");

std::optional<qlonglong> positiveDecimal(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    QString digits = text;
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
        if (digits.size() == 1) return std::nullopt;
    }
    for (qsizetype i = (digits[0] == QLatin1Char('+') || digits[0] == QLatin1Char('-')) ? 1 : 0; i < digits.size(); ++i) {
        if (digits[i] < QLatin1Char('0') || digits[i] > QLatin1Char('9')) return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok);
    if (!ok || value < 1) return std::nullopt;
    return value;
}

} // namespace

QString presenceMarkerFingerprint(const QString& assetId) {
    return kPresenceMarkerPrefix + QString::fromLatin1(assetId.toUtf8().toBase64());
}

std::optional<QString> duplicateSignature(const QString& fingerprint) {
    const QStringList segments = fingerprint.split(QLatin1Char('_'), Qt::KeepEmptyParts);
    const QString hash = segments.last().toLower();
    if (hash.size() != 16) return std::nullopt;
    for (const QChar c : hash) {
        if (!QStringLiteral("0123456789abcdef").contains(c)) return std::nullopt;
    }
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        QString component = segments[i];
        const QStringList slashParts = segments[i].split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!slashParts.isEmpty()) component = slashParts.last();
        const QStringList size = component.split(QLatin1Char('x'), Qt::KeepEmptyParts);
        if (size.size() != 2) continue;
        const auto width = positiveDecimal(size[0]);
        const auto height = positiveDecimal(size[1]);
        if (!width || !height) continue;
        return QStringLiteral("%1x%2_%3").arg(*width).arg(*height).arg(hash);
    }
    return std::nullopt;
}

QCoro::Task<> SQLiteCacheService::setAssetHidden(QString assetId, bool hidden) {
    return perform([this, assetId = std::move(assetId), hidden] {
        ensureInitializedOnStore();
        sqlite3_stmt* statement =
            preparedStatement(hidden ? QStringLiteral("INSERT OR REPLACE INTO hidden_assets (asset_id, hidden_at) VALUES (?, ?)")
                                     : QStringLiteral("DELETE FROM hidden_assets WHERE asset_id = ?"));
        SQLiteStatementReset reset(statement);
        bindText(statement, 1, assetId);
        if (hidden) sqlite3_bind_double(statement, 2, nowSeconds());
        stepDone(statement);
        logAppLifecycle(LogLevel::info, hidden ? QStringLiteral("SQLite: Asset %1 marked as hidden").arg(assetId)
                                               : QStringLiteral("SQLite: Asset %1 unhidden").arg(assetId));
    });
}

QCoro::Task<> SQLiteCacheService::recordFingerprint(QString fingerprint, QString assetId) {
    return perform([this, fingerprint = std::move(fingerprint), assetId = std::move(assetId)] {
        ensureInitializedOnStore();
        const double now = nowSeconds();
        {
            ImmediateTransaction transaction(m_db);
            sqlite3_stmt* insert = preparedStatement(kInsertFingerprint);
            for (const QString& key : {fingerprint, presenceMarkerFingerprint(assetId)}) {
                SQLiteStatementReset reset(insert);
                bindText(insert, 1, key);
                bindText(insert, 2, assetId);
                sqlite3_bind_double(insert, 3, now);
                stepDone(insert);
            }
            if (const auto signature = duplicateSignature(fingerprint)) {
                sqlite3_stmt* write = preparedStatement(kInsertSignature);
                SQLiteStatementReset reset(write);
                bindText(write, 1, assetId);
                bindText(write, 2, *signature);
                sqlite3_bind_double(write, 3, now);
                stepDone(write);
            } else {
                sqlite3_stmt* remove = preparedStatement(QStringLiteral("DELETE FROM asset_duplicate_signatures WHERE asset_id = ?"));
                SQLiteStatementReset reset(remove);
                bindText(remove, 1, assetId);
                stepDone(remove);
            }
            transaction.commit();
        }
        postAssetDuplicateSignatureDidChange(QStringList{assetId});
    });
}

QCoro::Task<bool> SQLiteCacheService::ensureDuplicateSignature(QString assetId) {
    return perform([this, assetId = std::move(assetId)] {
        try {
            ensureInitializedOnStore();
            {
                sqlite3_stmt* exists = preparedStatement(QStringLiteral("SELECT 1 FROM asset_duplicate_signatures WHERE asset_id = ? LIMIT 1"));
                SQLiteStatementReset reset(exists);
                bindText(exists, 1, assetId);
                if (sqlite3_step(exists) == SQLITE_ROW) return true;
            }
            QStringList fingerprints;
            {
                sqlite3_stmt* read = preparedStatement(
                    QStringLiteral("SELECT fingerprint\nFROM asset_fingerprints\nWHERE asset_id = ? AND fingerprint NOT LIKE ?"));
                SQLiteStatementReset reset(read);
                bindText(read, 1, assetId);
                bindText(read, 2, kPresenceMarkerPattern);
                while (sqlite3_step(read) == SQLITE_ROW) {
                    if (!isNull(read, 0)) fingerprints.append(columnText(read, 0));
                }
            }
            if (fingerprints.isEmpty()) return false;
            for (const QString& fingerprint : std::as_const(fingerprints)) {
                const auto signature = duplicateSignature(fingerprint);
                if (!signature) continue;
                sqlite3_stmt* write = preparedStatement(kInsertSignature);
                SQLiteStatementReset reset(write);
                bindText(write, 1, assetId);
                bindText(write, 2, *signature);
                sqlite3_bind_double(write, 3, nowSeconds());
                stepDone(write);
                postAssetDuplicateSignatureDidChange(QStringList{assetId});
                return true;
            }
            return true;
        } catch (const std::exception&) {
            return false;
        }
    });
}

QCoro::Task<QSet<QString>> SQLiteCacheService::loadFingerprintIndex() {
    return perform([this] {
        ensureInitializedOnStore();
        QSet<QString> withFingerprints;
        {
            sqlite3_stmt* read = preparedStatement(QStringLiteral("SELECT DISTINCT asset_id FROM asset_fingerprints"));
            SQLiteStatementReset reset(read);
            while (sqlite3_step(read) == SQLITE_ROW) {
                if (!isNull(read, 0)) withFingerprints.insert(columnText(read, 0));
            }
        }
        QSet<QString> withSignatures;
        {
            sqlite3_stmt* read = preparedStatement(QStringLiteral("SELECT asset_id FROM asset_duplicate_signatures"));
            SQLiteStatementReset reset(read);
            while (sqlite3_step(read) == SQLITE_ROW) {
                if (!isNull(read, 0)) withSignatures.insert(columnText(read, 0));
            }
        }
        QHash<QString, QStringList> contentByAsset;
        QStringList assetOrder;
        {
            sqlite3_stmt* read = preparedStatement(
                QStringLiteral("SELECT fingerprint, asset_id FROM asset_fingerprints WHERE fingerprint NOT LIKE ?"));
            SQLiteStatementReset reset(read);
            bindText(read, 1, kPresenceMarkerPattern);
            while (sqlite3_step(read) == SQLITE_ROW) {
                if (isNull(read, 0) || isNull(read, 1)) continue;
                const QString asset = columnText(read, 1);
                auto it = contentByAsset.find(asset);
                if (it == contentByAsset.end()) {
                    assetOrder.append(asset);
                    it = contentByAsset.insert(asset, {});
                }
                it->append(columnText(read, 0));
            }
        }
        QStringList changed;
        for (const QString& asset : std::as_const(assetOrder)) {
            if (withSignatures.contains(asset)) continue;
            for (const QString& fingerprint : contentByAsset.value(asset)) {
                const auto signature = duplicateSignature(fingerprint);
                if (!signature) continue;
                sqlite3_stmt* write = preparedStatement(kInsertSignature);
                SQLiteStatementReset reset(write);
                bindText(write, 1, asset);
                bindText(write, 2, *signature);
                sqlite3_bind_double(write, 3, nowSeconds());
                stepDone(write);
                changed.append(asset);
                break;
            }
            withSignatures.insert(asset);
        }
        if (!changed.isEmpty()) postAssetDuplicateSignatureDidChange(changed);
        return withFingerprints & withSignatures;
    });
}

QCoro::Task<QSet<QString>> SQLiteCacheService::loadPhotosMetadataFingerprints(QSet<QString> assetIds) {
    return perform([this, assetIds = std::move(assetIds)] {
        QSet<QString> result;
        if (assetIds.isEmpty()) return result;
        try {
            ensureInitializedOnStore();
            sqlite3_stmt* read = preparedStatement(QStringLiteral(
                "    SELECT fingerprint, asset_id\n    FROM asset_fingerprints\n    WHERE asset_id LIKE 'photos://%'\n"
                "        AND fingerprint NOT LIKE ?"));
            SQLiteStatementReset reset(read);
            bindText(read, 1, kPresenceMarkerPattern);
            int rc;
            while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
                if (isNull(read, 0) || isNull(read, 1) || !assetIds.contains(columnText(read, 1))) continue;
                const QString fingerprint = columnText(read, 0);
                const qsizetype underscore = fingerprint.lastIndexOf(QLatin1Char('_'));
                if (underscore >= 0) result.insert(fingerprint.left(underscore));
            }
            if (rc != SQLITE_DONE) return QSet<QString>();
        } catch (const std::exception&) {
            return QSet<QString>();
        }
        return result;
    });
}

QCoro::Task<QHash<QString, QString>> SQLiteCacheService::loadDuplicateSignatures(QSet<QString> assetIds) {
    return perform([this, assetIds = std::move(assetIds)] {
        QHash<QString, QString> result;
        if (assetIds.isEmpty()) return result;
        ensureInitializedOnStore();
        sqlite3_stmt* read = preparedStatement(QStringLiteral("SELECT asset_id, signature FROM asset_duplicate_signatures"));
        SQLiteStatementReset reset(read);
        int rc;
        while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
            if (isNull(read, 0) || isNull(read, 1)) continue;
            const QString asset = columnText(read, 0);
            if (assetIds.contains(asset)) result.insert(asset, columnText(read, 1));
        }
        if (rc != SQLITE_DONE) fail(SQLiteError::Code::cannotExecuteStatement);
        return result;
    });
}

} // namespace glimmerdeck::library
