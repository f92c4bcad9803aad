/*
 * Keeps the cache database's schema as data and derives both the table lookup and the CREATE
 * statements from one list, so a table added to that list appears in both. Two hand-written lists
 * stand beside it: retired tables, and columns that tables gained later. Nothing here opens a
 * database or runs SQL. Each list is a function-local static, built once on first use, and callers
 * share it through a const reference.
 */
#include "library/SQLiteCacheTableDefinition.h"

#include <vector>

namespace glimmerdeck::library::SQLiteCacheTables {

namespace {

// `columns` is the full column text of the CREATE statement, or null for the common key/value
// layout built from `key`. When `columns` is given it spells out the primary key itself, and that
// name must agree with `key`, because definitions() reports `key` alone.
struct Table {
    const char* name;
    const char* key;
    const char* columns;
};

// Follows the primary key in each table whose `columns` is null. Changing it alters only tables
// created afterwards.
constexpr const char* kKeyValueColumns = "data TEXT NOT NULL, created_at REAL NOT NULL, updated_at REAL NOT NULL";
constexpr const char* kEmbeddingColumns =
    "asset_id TEXT PRIMARY KEY, dimensions INTEGER NOT NULL, magnitude REAL NOT NULL, document_length INTEGER NOT NULL, "
    "created_at REAL NOT NULL, updated_at REAL NOT NULL";

// List order is creation order. The CHECK on startup_presentation limits that table to a single
// row, with key 1.
const std::vector<Table>& tables() {
    static const std::vector<Table> list = {
        {"startup_presentation", "key", "key INTEGER PRIMARY KEY CHECK (key = 1), data TEXT NOT NULL"},
        {"query_cache", "asset_id", nullptr},
        {"visual_description_cache", "asset_id", nullptr},
        {"ocr_cache", "asset_id", nullptr},
        {"context_cache", "asset_id", nullptr},
        {"processing_stats_cache", "key", nullptr},
        {"embedding_metadata_cache", "asset_id", kEmbeddingColumns},
        {"siglip2_embedding_metadata_cache", "asset_id", kEmbeddingColumns},
        {"asset_fingerprints", "fingerprint",
         "fingerprint TEXT PRIMARY KEY, asset_id TEXT NOT NULL, created_at REAL NOT NULL"},
        {"asset_duplicate_signatures", "asset_id",
         "asset_id TEXT PRIMARY KEY, signature TEXT NOT NULL, created_at REAL NOT NULL"},
        {"photos_cache", "local_identifier",
         "local_identifier TEXT PRIMARY KEY, creation_date REAL, pixel_width INTEGER NOT NULL, "
         "pixel_height INTEGER NOT NULL, cached_at REAL NOT NULL, relative_path TEXT, content_revision TEXT"},
        {"hidden_assets", "asset_id", "asset_id TEXT PRIMARY KEY, hidden_at REAL NOT NULL"},
        {"asset_dates", "asset_id",
         "asset_id TEXT PRIMARY KEY, created_at REAL, source_kind TEXT NOT NULL, recorded_at REAL NOT NULL"},
        {"pending_index_deletions", "asset_id", "asset_id TEXT PRIMARY KEY, created_at REAL NOT NULL"},
    };
    return list;
}

} // namespace

// Keyed by table name, so names in the list must be unique: a second insert would replace the
// first. Hash order is unspecified, which is why createStatements() walks the list instead.
const QHash<QString, SQLiteCacheTableDefinition>& definitions() {
    static const QHash<QString, SQLiteCacheTableDefinition> map = [] {
        QHash<QString, SQLiteCacheTableDefinition> m;
        for (const auto& t : tables()) {
            m.insert(QString::fromLatin1(t.name), {QString::fromLatin1(t.name), QString::fromLatin1(t.key)});
        }
        return m;
    }();
    return map;
}

// IF NOT EXISTS leaves a table that is already there untouched, whatever its columns. A column
// added to the list therefore reaches an existing database only through addedColumns().
const QStringList& createStatements() {
    static const QStringList statements = [] {
        QStringList list;
        for (const auto& t : tables()) {
            // For query_cache, with null `columns` and key asset_id, this gives "asset_id TEXT
            // PRIMARY KEY, data TEXT NOT NULL, created_at REAL NOT NULL, updated_at REAL NOT
            // NULL".
            const QString columns = t.columns ? QString::fromLatin1(t.columns)
                                              : QStringLiteral("%1 TEXT PRIMARY KEY, %2")
                                                    .arg(QString::fromLatin1(t.key), QString::fromLatin1(kKeyValueColumns));
            list.append(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(QString::fromLatin1(t.name), columns));
        }
        return list;
    }();
    return statements;
}

const QStringList& legacyTables() {
    static const QStringList list = {
        QStringLiteral("keywords_cache"),       QStringLiteral("concept_cache"), QStringLiteral("semantic_concept_cache"),
        QStringLiteral("agent_themes"),         QStringLiteral("agent_runs"),    QStringLiteral("agent_cluster_snapshot"),
    };
    return list;
}

// Each column here is also in the CREATE text of its table, so new and upgraded databases both
// have it. Both are nullable: SQLite does not add a NOT NULL column without a non-null default.
const QList<AddedColumn>& addedColumns() {
    static const QList<AddedColumn> list = {
        // The rows cached before have no file name, and the library keeps an item hydrated from this
        // table over the same item listed again: they go, and the next listing caches every item
        // again with its name.
        {QStringLiteral("photos_cache"), QStringLiteral("relative_path"),
         {QStringLiteral("ALTER TABLE photos_cache ADD COLUMN relative_path TEXT"), QStringLiteral("DELETE FROM photos_cache")}},
        // The rows cached before stay, without a content revision: the next listing of an item gives it
        // one and cannot tell whether its file changed before (it is not processed again for that).
        {QStringLiteral("photos_cache"), QStringLiteral("content_revision"),
         {QStringLiteral("ALTER TABLE photos_cache ADD COLUMN content_revision TEXT")}},
    };
    return list;
}

} // namespace glimmerdeck::library::SQLiteCacheTables
