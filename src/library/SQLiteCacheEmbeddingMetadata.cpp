#include "library/SQLiteCacheService.h"
#include "library/SQLiteStatementSupport.h"

#include <algorithm>
#include <limits>

namespace glimmerdeck::library {

using namespace sqlitesupport;

namespace {

bool fits32(qint64 value) {
    return value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max();
}

double seconds(const QDateTime& date) { return double(date.toMSecsSinceEpoch()) / 1000.0; }

} // namespace

namespace {

void saveRow(SQLiteCacheService& store, const QString& table, const EmbeddingMetadata& metadata, bool keepCreatedAt) {
    // Larger values are no vector or text of this system; storing them truncated would be worse.
    if (!fits32(metadata.dimensions) || !fits32(metadata.documentLength)) fail(SQLiteError::Code::encodingError);
    const double now = nowSeconds();
    sqlite3_stmt* statement = store.preparedStatement(
        QStringLiteral("    INSERT OR REPLACE INTO %1\n    (asset_id, dimensions, magnitude, document_length, created_at, updated_at)\n"
                       "    VALUES (?, ?, ?, ?, ?, ?)")
            .arg(table));
    SQLiteStatementReset reset(statement);
    bindText(statement, 1, metadata.id);
    sqlite3_bind_int(statement, 2, int(metadata.dimensions));
    sqlite3_bind_double(statement, 3, metadata.magnitude);
    sqlite3_bind_int(statement, 4, int(metadata.documentLength));
    sqlite3_bind_double(statement, 5, keepCreatedAt ? seconds(metadata.createdAt) : now);
    sqlite3_bind_double(statement, 6, now);
    stepDone(statement);
}

std::optional<EmbeddingMetadata> loadRow(SQLiteCacheService& store, const QString& table, const QString& assetId) {
    sqlite3_stmt* statement = store.preparedStatement(
        QStringLiteral("SELECT dimensions, magnitude, document_length, created_at FROM %1 WHERE asset_id = ?").arg(table));
    SQLiteStatementReset reset(statement);
    bindText(statement, 1, assetId);
    if (sqlite3_step(statement) != SQLITE_ROW) return std::nullopt;
    EmbeddingMetadata metadata;
    metadata.id = assetId;
    metadata.dimensions = sqlite3_column_int(statement, 0);
    metadata.magnitude = sqlite3_column_double(statement, 1);
    metadata.documentLength = sqlite3_column_int(statement, 2);
    metadata.createdAt = QDateTime::fromMSecsSinceEpoch(qint64(sqlite3_column_double(statement, 3) * 1000.0), Qt::UTC);
    return metadata;
}

void deleteRow(SQLiteCacheService& store, const QString& table, const QString& assetId) {
    sqlite3_stmt* statement = store.preparedStatement(QStringLiteral("DELETE FROM %1 WHERE asset_id = ?").arg(table));
    SQLiteStatementReset reset(statement);
    bindText(statement, 1, assetId);
    // A delete that did not run must not pass for one that did.
    stepDone(statement);
}

const QString kText = QStringLiteral("embedding_metadata_cache");
const QString kVisual = QStringLiteral("siglip2_embedding_metadata_cache");

} // namespace

QCoro::Task<> SQLiteCacheService::saveEmbeddingMetadata(EmbeddingMetadata metadata) {
    return perform([this, metadata = std::move(metadata)] {
        ensureInitializedOnStore();
        saveRow(*this, kText, metadata, false);
    });
}

QCoro::Task<> SQLiteCacheService::saveSigLIP2EmbeddingMetadata(EmbeddingMetadata metadata) {
    return perform([this, metadata = std::move(metadata)] {
        ensureInitializedOnStore();
        saveRow(*this, kVisual, metadata, true);
    });
}

QCoro::Task<std::optional<EmbeddingMetadata>> SQLiteCacheService::loadEmbeddingMetadata(QString assetId) {
    return perform([this, assetId = std::move(assetId)] {
        ensureInitializedOnStore();
        return loadRow(*this, kText, assetId);
    });
}

QCoro::Task<std::optional<EmbeddingMetadata>> SQLiteCacheService::loadSigLIP2EmbeddingMetadata(QString assetId) {
    return perform([this, assetId = std::move(assetId)] {
        ensureInitializedOnStore();
        return loadRow(*this, kVisual, assetId);
    });
}

QCoro::Task<> SQLiteCacheService::deleteEmbeddingMetadata(QString assetId) {
    return perform([this, assetId = std::move(assetId)] {
        ensureInitializedOnStore();
        deleteRow(*this, kText, assetId);
    });
}

QCoro::Task<> SQLiteCacheService::deleteSigLIP2EmbeddingMetadataRow(QString assetId) {
    return perform([this, assetId = std::move(assetId)] {
        ensureInitializedOnStore();
        deleteRow(*this, kVisual, assetId);
    });
}

QCoro::Task<> SQLiteCacheService::deleteSigLIP2EmbeddingMetadata(QSet<QString> assetIds) {
    return perform([this, assetIds = std::move(assetIds)] {
        if (assetIds.isEmpty()) return;
        ensureInitializedOnStore();
        QStringList sorted(assetIds.cbegin(), assetIds.cend());
        std::sort(sorted.begin(), sorted.end());
        for (qsizetype start = 0; start < sorted.size(); start += kMaxBoundParameters) {
            const qsizetype count = std::min<qsizetype>(kMaxBoundParameters, sorted.size() - start);
            QStringList marks(count, QStringLiteral("?"));
            sqlite3_stmt* statement = preparedStatement(
                QStringLiteral("DELETE FROM siglip2_embedding_metadata_cache WHERE asset_id IN (%1)").arg(marks.join(QLatin1Char(','))));
            SQLiteStatementReset reset(statement);
            for (qsizetype i = 0; i < count; ++i) bindText(statement, int(i + 1), sorted[start + i]);
            stepDone(statement);
        }
    });
}

} // namespace glimmerdeck::library
