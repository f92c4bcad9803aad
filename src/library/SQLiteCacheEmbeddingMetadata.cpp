/*
 * Stores size, magnitude and document length for text and SigLIP 2 embeddings, in two tables with
 * the same columns. The public methods initialize the store and choose the table, and three row
 * helpers run the SQL with the table name as an argument; only the bulk delete builds its own
 * statements. The vectors themselves are not kept here. The two kinds differ in how a save treats
 * the creation time.
 */
#include "library/SQLiteCacheService.h"

#include "core/SQLiteTransaction.h"

#include <algorithm>
#include <limits>

namespace glimmerdeck::library {

namespace {

// Both ends are included: 2147483647 fits, 2147483648 does not.
bool fits32(qint64 value) {
    return value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max();
}

const QString kText = QStringLiteral("embedding_metadata_cache");
const QString kVisual = QStringLiteral("siglip2_embedding_metadata_cache");

} // namespace

void SQLiteCacheService::saveEmbeddingRow(const QString& table, const EmbeddingMetadata& metadata, bool keepCreatedAt) {
    // Larger values are no vector or text of this system; storing them truncated would be worse.
    if (!fits32(metadata.dimensions) || !fits32(metadata.documentLength)) throw SQLiteError(SQLiteError::Code::encodingError);
    // INSERT OR REPLACE discards the old row, created_at included, so a value must be supplied
    // every time: the one carried in the metadata if keepCreatedAt is set, otherwise now.
    // updated_at is always now.
    const double now = nowSeconds();
    statement(QStringLiteral("    INSERT OR REPLACE INTO %1\n    (asset_id, dimensions, magnitude, document_length, created_at, updated_at)\n"
                             "    VALUES (?, ?, ?, ?, ?, ?)")
                  .arg(table))
        .bind(1, metadata.id)
        .bind(2, metadata.dimensions)
        .bind(3, metadata.magnitude)
        .bind(4, metadata.documentLength)
        .bind(5, keepCreatedAt ? seconds(metadata.createdAt) : now)
        .bind(6, now)
        .execute();
}

// A failed read is an error, never "no row": the caller would take the vector for missing.
std::optional<EmbeddingMetadata> SQLiteCacheService::loadEmbeddingRow(const QString& table, const QString& assetId) {
    // The table name becomes part of the SQL text, so pass only the constants defined above.
    auto read = statement(QStringLiteral("SELECT dimensions, magnitude, document_length, created_at FROM %1 WHERE asset_id = ?").arg(table));
    if (!read.bind(1, assetId).step()) return std::nullopt;
    EmbeddingMetadata metadata;
    metadata.id = assetId;
    metadata.dimensions = read.int64(0);
    metadata.magnitude = read.real(1);
    metadata.documentLength = read.int64(2);
    metadata.createdAt = dateFromSeconds(read.real(3));
    return metadata;
}

// A delete that did not run must not pass for one that did.
void SQLiteCacheService::deleteEmbeddingRow(const QString& table, const QString& assetId) {
    statement(QStringLiteral("DELETE FROM %1 WHERE asset_id = ?").arg(table)).bind(1, assetId).execute();
}

// Each save restarts created_at, whatever date the metadata carries.
QCoro::Task<> SQLiteCacheService::saveEmbeddingMetadata(EmbeddingMetadata metadata) {
    return perform([this, metadata = std::move(metadata)] {
        ensureInitializedOnStore();
        saveEmbeddingRow(kText, metadata, false);
    });
}

// Keeps the creation time given in the metadata, so it must be set before saving. Metadata that
// was loaded and is saved again keeps its original date.
QCoro::Task<> SQLiteCacheService::saveSigLIP2EmbeddingMetadata(EmbeddingMetadata metadata) {
    return perform([this, metadata = std::move(metadata)] {
        ensureInitializedOnStore();
        saveEmbeddingRow(kVisual, metadata, true);
    });
}

QCoro::Task<std::optional<EmbeddingMetadata>> SQLiteCacheService::loadEmbeddingMetadata(QString assetId) {
    return perform([this, assetId = std::move(assetId)] {
        ensureInitializedOnStore();
        return loadEmbeddingRow(kText, assetId);
    });
}

QCoro::Task<std::optional<EmbeddingMetadata>> SQLiteCacheService::loadSigLIP2EmbeddingMetadata(QString assetId) {
    return perform([this, assetId = std::move(assetId)] {
        ensureInitializedOnStore();
        return loadEmbeddingRow(kVisual, assetId);
    });
}

QCoro::Task<> SQLiteCacheService::deleteEmbeddingMetadata(QString assetId) {
    return perform([this, assetId = std::move(assetId)] {
        ensureInitializedOnStore();
        deleteEmbeddingRow(kText, assetId);
    });
}

QCoro::Task<> SQLiteCacheService::deleteSigLIP2EmbeddingMetadataRow(QString assetId) {
    return perform([this, assetId = std::move(assetId)] {
        ensureInitializedOnStore();
        deleteEmbeddingRow(kVisual, assetId);
    });
}

// Deletes any number of ids in chunks, because one statement can bind only a limited number of
// parameters. Ids without a row are ignored, and an empty set returns before the store is opened.
QCoro::Task<> SQLiteCacheService::deleteSigLIP2EmbeddingMetadata(QSet<QString> assetIds) {
    return perform([this, assetIds = std::move(assetIds)] {
        if (assetIds.isEmpty()) return;
        ensureInitializedOnStore();
        // A set has no fixed order; sorting makes the chunks the same for the same ids.
        QStringList sorted(assetIds.cbegin(), assetIds.cend());
        std::sort(sorted.begin(), sorted.end());
        // All chunks or none: a delete cut short must not leave part of the set behind.
        SQLiteTransaction transaction(connection(), SQLiteTransaction::Mode::immediate);
        // If the limit were 500, 1200 ids would run as chunks of 500, 500 and 200.
        for (qsizetype start = 0; start < sorted.size(); start += kMaxBoundParameters) {
            const qsizetype count = std::min<qsizetype>(kMaxBoundParameters, sorted.size() - start);
            // The last chunk may be shorter, so the placeholder list and the statement are built
            // anew for each one; every placeholder must receive a value.
            QStringList marks(count, QStringLiteral("?"));
            auto remove = statement(
                QStringLiteral("DELETE FROM siglip2_embedding_metadata_cache WHERE asset_id IN (%1)").arg(marks.join(QLatin1Char(','))));
            // SQLite counts parameters from 1, the list from 0.
            for (qsizetype i = 0; i < count; ++i) remove.bind(int(i + 1), sorted[start + i]);
            remove.execute();
        }
        transaction.commit();
    });
}

} // namespace glimmerdeck::library
