#include "vectors/CacheEmbeddingBookkeeping.h"

#include <QDateTime>

#include <sqlite3.h>

#include <algorithm>

namespace glimmerdeck {

using library::SQLiteError;
using library::SQLiteStatementReset;

namespace {

void bindText(sqlite3_stmt* statement, int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    if (sqlite3_bind_text(statement, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        throw SQLiteError(SQLiteError::Code::cannotExecuteStatement);
}

void stepToDone(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) throw SQLiteError(SQLiteError::Code::cannotExecuteStatement);
}

} // namespace

QString CacheEmbeddingBookkeeping::tableName(EmbeddingKind kind) {
    return kind == EmbeddingKind::text ? QStringLiteral("embedding_metadata_cache")
                                       : QStringLiteral("siglip2_embedding_metadata_cache");
}

QCoro::Task<> CacheEmbeddingBookkeeping::saveRow(EmbeddingKind kind, EmbeddingBookkeepingRow row) {
    return m_cache.perform([this, kind, row] {
        m_cache.ensureInitializedOnStore();
        auto* statement = m_cache.preparedStatement(
            QStringLiteral("INSERT OR REPLACE INTO %1 (asset_id, dimensions, magnitude, document_length, created_at, "
                           "updated_at) VALUES (?, ?, ?, ?, ?, ?)")
                .arg(tableName(kind)));
        SQLiteStatementReset reset(statement);
        // Both dates are the moment of the save.
        const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        bindText(statement, 1, row.assetId);
        sqlite3_bind_int(statement, 2, static_cast<int>(row.dimensions));
        sqlite3_bind_double(statement, 3, row.magnitude);
        sqlite3_bind_int(statement, 4, static_cast<int>(row.documentLength));
        sqlite3_bind_double(statement, 5, now);
        sqlite3_bind_double(statement, 6, now);
        stepToDone(statement);
    });
}

QCoro::Task<bool> CacheEmbeddingBookkeeping::hasRow(EmbeddingKind kind, QString assetId) {
    return m_cache.perform([this, kind, assetId] {
        m_cache.ensureInitializedOnStore();
        auto* statement = m_cache.preparedStatement(
            QStringLiteral("SELECT dimensions, magnitude, document_length, created_at FROM %1 WHERE asset_id = ?")
                .arg(tableName(kind)));
        SQLiteStatementReset reset(statement);
        bindText(statement, 1, assetId);
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw SQLiteError(SQLiteError::Code::cannotExecuteStatement);
    });
}

QCoro::Task<> CacheEmbeddingBookkeeping::deleteRow(EmbeddingKind kind, QString assetId) {
    return m_cache.perform([this, kind, assetId] {
        m_cache.ensureInitializedOnStore();
        auto* statement =
            m_cache.preparedStatement(QStringLiteral("DELETE FROM %1 WHERE asset_id = ?").arg(tableName(kind)));
        SQLiteStatementReset reset(statement);
        bindText(statement, 1, assetId);
        sqlite3_step(statement); // the step's own result does not matter: the row is gone or was never there
    });
}

QCoro::Task<QSet<QString>> CacheEmbeddingBookkeeping::visualRowAssetIds() {
    return m_cache.perform([this] {
        m_cache.ensureInitializedOnStore();
        auto* statement = m_cache.preparedStatement(QStringLiteral("SELECT asset_id FROM siglip2_embedding_metadata_cache"));
        SQLiteStatementReset reset(statement);
        QSet<QString> ids;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            if (text) ids.insert(QString::fromUtf8(text, sqlite3_column_bytes(statement, 0)));
        }
        if (rc != SQLITE_DONE) throw SQLiteError(SQLiteError::Code::cannotExecuteStatement);
        return ids;
    });
}

QCoro::Task<> CacheEmbeddingBookkeeping::deleteVisualRows(QSet<QString> assetIds) {
    return m_cache.perform([this, assetIds] {
        m_cache.ensureInitializedOnStore();
        QStringList sorted(assetIds.begin(), assetIds.end());
        std::sort(sorted.begin(), sorted.end());
        constexpr qsizetype chunk = library::SQLiteCacheService::kMaxBoundParameters;
        for (qsizetype start = 0; start < sorted.size(); start += chunk) {
            const qsizetype n = std::min(chunk, sorted.size() - start);
            QStringList marks;
            for (qsizetype i = 0; i < n; ++i) marks << QStringLiteral("?");
            auto* statement = m_cache.preparedStatement(
                QStringLiteral("DELETE FROM siglip2_embedding_metadata_cache WHERE asset_id IN (%1)").arg(marks.join(QLatin1Char(','))));
            SQLiteStatementReset reset(statement);
            for (qsizetype i = 0; i < n; ++i) bindText(statement, static_cast<int>(i + 1), sorted[start + i]);
            stepToDone(statement);
        }
    });
}

QCoro::Task<> CacheEmbeddingBookkeeping::deleteAllRows(EmbeddingKind kind) { return m_cache.deleteAll(tableName(kind)); }

} // namespace glimmerdeck
