#include "engines/vectordb/VectorCatalogue.h"

#include "engines/vectordb/VectorDatabaseError.h"

#include "core/SQLiteResultError.h"

#include <QFile>

#include <sqlite3.h>

namespace glimmerdeck {

namespace {

constexpr int kSchemaVersion = 1;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS collections (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    folder TEXT NOT NULL UNIQUE,
    dimension INTEGER NOT NULL DEFAULT 0,
    next_label INTEGER NOT NULL DEFAULT 0,
    change_seq INTEGER NOT NULL DEFAULT 0,
    index_seq INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS records (
    collection_id INTEGER NOT NULL REFERENCES collections(id),
    record_id TEXT NOT NULL,
    label INTEGER NOT NULL,
    document TEXT,
    seq INTEGER NOT NULL,
    pending_vector BLOB,
    PRIMARY KEY (collection_id, record_id)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS records_by_seq ON records(collection_id, seq);
CREATE TABLE IF NOT EXISTS free_labels (
    collection_id INTEGER NOT NULL REFERENCES collections(id),
    label INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    PRIMARY KEY (collection_id, label)
) WITHOUT ROWID;
)sql";

enum StatementId {
    kSelectCollection,
    kInsertCollection,
    kUpdateCollection,
    kMarkIndexSaved,
    kClearPending,
    kSelectRecords,
    kPutRecord,
    kDeleteRecord,
    kSelectDocument,
    kSelectDocuments,
    kTakeFreeLabel,
    kDeleteFreeLabel,
    kAddFreeLabel,
    kFreedAfter,
    kChangedAfter,
    kCollectionNames,
    kStatementCount
};

const char* const kStatements[kStatementCount] = {
    "SELECT id, name, folder, dimension, next_label, change_seq, index_seq FROM collections WHERE name = ?1",
    "INSERT INTO collections (name, folder) VALUES (?1, ?2)",
    "UPDATE collections SET dimension = ?2, next_label = ?3, change_seq = ?4 WHERE id = ?1",
    "UPDATE collections SET index_seq = ?2 WHERE id = ?1",
    "UPDATE records SET pending_vector = NULL WHERE collection_id = ?1 AND seq <= ?2 AND pending_vector IS NOT NULL",
    "SELECT record_id, label FROM records WHERE collection_id = ?1",
    "INSERT OR REPLACE INTO records (collection_id, record_id, label, document, seq, pending_vector) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
    "DELETE FROM records WHERE collection_id = ?1 AND record_id = ?2",
    "SELECT document FROM records WHERE collection_id = ?1 AND record_id = ?2",
    "SELECT record_id, document FROM records WHERE collection_id = ?1",
    "SELECT label FROM free_labels WHERE collection_id = ?1 ORDER BY label LIMIT 1",
    "DELETE FROM free_labels WHERE collection_id = ?1 AND label = ?2",
    "INSERT OR REPLACE INTO free_labels (collection_id, label, seq) VALUES (?1, ?2, ?3)",
    "SELECT label FROM free_labels WHERE collection_id = ?1 AND seq > ?2 ORDER BY seq",
    "SELECT label, pending_vector FROM records WHERE collection_id = ?1 AND seq > ?2 ORDER BY seq",
    "SELECT name FROM collections ORDER BY name",
};

// Runs f, turning a failed SQLite call into the vector database's error.
template <typename F> auto translated(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const SQLiteResultError& error) {
        const QString description = QStringLiteral("The vector catalogue failed (%1): %2")
                                        .arg(SQLiteResultError::operationName(error.operation()), error.sqliteMessage());
        if (error.meansDamagedFile()) throw VectorCatalogueDamagedError(description);
        throw VectorDatabaseError(description);
    }
}

// A document is NULL when the record has none.
std::optional<QString> documentValue(const QString& document) {
    return document.isNull() ? std::nullopt : std::optional<QString>(document);
}

} // namespace

VectorCatalogue::VectorCatalogue(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(native.constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "out of memory");
        sqlite3_close_v2(m_db);
        throw VectorDatabaseError(QStringLiteral("The vector catalogue cannot be opened: %1").arg(message));
    }
    try {
        sqlite3_busy_timeout(m_db, 5000);
        checkIntegrity(); // before anything is written, so that a damaged file is kept as it was found
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = NORMAL");
        exec("PRAGMA foreign_keys = ON");
        exec(kSchema);
        exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        m_statements = std::make_unique<SQLiteStatementCache>(m_db);
        // Prepared now, so a catalogue that cannot run them fails to open rather than later.
        translated([&] {
            for (int which = 0; which < kStatementCount; ++which) statement(which);
        });
    } catch (...) {
        m_statements.reset();
        sqlite3_close_v2(m_db);
        throw;
    }
}

VectorCatalogue::~VectorCatalogue() {
    m_statements.reset();
    sqlite3_close_v2(m_db);
}

void VectorCatalogue::exec(const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = QStringLiteral("The vector catalogue failed: %1").arg(QString::fromUtf8(error ? error : "unknown error"));
        sqlite3_free(error);
        if (SQLiteResultError::isDamagedFileCode(rc)) throw VectorCatalogueDamagedError(message);
        throw VectorDatabaseError(message);
    }
}

void VectorCatalogue::checkIntegrity() {
    // Every page read once: about 1.8 s for the 815 MB of 100,000 screenshots' text and tile records,
    // beside the several gigabytes of their index files that opening reads anyway.
    translated([&] {
        SQLiteStatement check(m_db, QStringLiteral("PRAGMA quick_check(1)"));
        if (check.step() && check.text(0) != QStringLiteral("ok")) {
            throw VectorCatalogueDamagedError(QStringLiteral("The vector catalogue failed its check: ") + check.text(0));
        }
    });
}

SQLiteStatement VectorCatalogue::statement(int which) { return m_statements->statement(QString::fromLatin1(kStatements[which])); }

VectorCatalogue::Transaction::Transaction(VectorCatalogue& catalogue)
    : m_transaction(translated([&] { return SQLiteTransaction(catalogue.m_db, SQLiteTransaction::Mode::immediate); })) {}

void VectorCatalogue::Transaction::commit() {
    translated([&] { m_transaction.commit(); });
}

std::optional<VectorCatalogue::Collection> VectorCatalogue::collection(const QString& name) {
    return translated([&]() -> std::optional<Collection> {
        auto select = statement(kSelectCollection);
        if (!select.bind(1, name).step()) return std::nullopt;
        Collection c;
        c.id = select.int64(0);
        c.name = select.text(1);
        c.folder = select.text(2);
        c.dimension = static_cast<std::size_t>(std::max<std::int64_t>(select.int64(3), 0));
        c.nextLabel = select.int64(4);
        c.changeSequence = select.int64(5);
        c.indexSequence = select.int64(6);
        return c;
    });
}

std::vector<QString> VectorCatalogue::collectionNames() {
    return translated([&] {
        auto select = statement(kCollectionNames);
        std::vector<QString> names;
        while (select.step()) names.push_back(select.text(0));
        return names;
    });
}

VectorCatalogue::Collection VectorCatalogue::createCollection(const QString& name, const QString& folder) {
    translated([&] { statement(kInsertCollection).bind(1, name).bind(2, folder).execute(); });
    auto created = collection(name);
    if (!created) throw VectorDatabaseError(QStringLiteral("The new collection cannot be read back."));
    return *created;
}

void VectorCatalogue::updateCollection(const Collection& c) {
    translated([&] {
        statement(kUpdateCollection).bind(1, c.id).bind(2, c.dimension).bind(3, c.nextLabel).bind(4, c.changeSequence).execute();
    });
}

void VectorCatalogue::markIndexSaved(std::int64_t collectionId, std::int64_t sequence) {
    Transaction transaction(*this);
    translated([&] {
        statement(kMarkIndexSaved).bind(1, collectionId).bind(2, sequence).execute();
        statement(kClearPending).bind(1, collectionId).bind(2, sequence).execute();
    });
    transaction.commit();
}

std::vector<VectorCatalogue::Record> VectorCatalogue::records(std::int64_t collectionId) {
    return translated([&] {
        auto select = statement(kSelectRecords);
        select.bind(1, collectionId);
        std::vector<Record> result;
        while (select.step()) result.push_back({select.text(0), select.int64(1)});
        return result;
    });
}

void VectorCatalogue::putRecord(std::int64_t collectionId, const QString& id, std::int64_t label, const QString& document,
                                std::int64_t sequence, const float* vector, std::size_t dimension) {
    translated([&] {
        statement(kPutRecord)
            .bind(1, collectionId)
            .bind(2, id)
            .bind(3, label)
            .bind(4, documentValue(document))
            .bind(5, sequence)
            .bind(6, QByteArray::fromRawData(reinterpret_cast<const char*>(vector), qsizetype(dimension * sizeof(float))))
            .execute();
    });
}

void VectorCatalogue::deleteRecord(std::int64_t collectionId, const QString& id) {
    translated([&] { statement(kDeleteRecord).bind(1, collectionId).bind(2, id).execute(); });
}

std::optional<QString> VectorCatalogue::document(std::int64_t collectionId, const QString& id) {
    return translated([&]() -> std::optional<QString> {
        auto select = statement(kSelectDocument);
        if (!select.bind(1, collectionId).bind(2, id).step()) return std::nullopt;
        return documentValue(select.text(0));
    });
}

std::vector<std::pair<QString, QString>> VectorCatalogue::documents(std::int64_t collectionId) {
    return translated([&] {
        auto select = statement(kSelectDocuments);
        select.bind(1, collectionId);
        std::vector<std::pair<QString, QString>> result;
        while (select.step()) result.emplace_back(select.text(0), select.text(1));
        return result;
    });
}

std::optional<std::int64_t> VectorCatalogue::takeFreeLabel(std::int64_t collectionId) {
    return translated([&]() -> std::optional<std::int64_t> {
        std::int64_t label;
        {
            auto select = statement(kTakeFreeLabel);
            if (!select.bind(1, collectionId).step()) return std::nullopt;
            label = select.int64(0);
        }
        statement(kDeleteFreeLabel).bind(1, collectionId).bind(2, label).execute();
        return label;
    });
}

void VectorCatalogue::addFreeLabel(std::int64_t collectionId, std::int64_t label, std::int64_t sequence) {
    translated([&] { statement(kAddFreeLabel).bind(1, collectionId).bind(2, label).bind(3, sequence).execute(); });
}

std::vector<std::int64_t> VectorCatalogue::labelsFreedAfter(std::int64_t collectionId, std::int64_t sequence) {
    return translated([&] {
        auto select = statement(kFreedAfter);
        select.bind(1, collectionId).bind(2, sequence);
        std::vector<std::int64_t> result;
        while (select.step()) result.push_back(select.int64(0));
        return result;
    });
}

std::vector<VectorCatalogue::PendingRecord> VectorCatalogue::recordsChangedAfter(std::int64_t collectionId,
                                                                                 std::int64_t sequence) {
    return translated([&] {
        auto select = statement(kChangedAfter);
        select.bind(1, collectionId).bind(2, sequence);
        std::vector<PendingRecord> result;
        while (select.step()) result.push_back({select.int64(0), select.blob(1)});
        return result;
    });
}

} // namespace glimmerdeck
