#include "engines/vectordb/VectorCatalogue.h"

#include "engines/vectordb/VectorDatabaseError.h"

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
    kBegin,
    kCommit,
    kRollback,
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
    kStatementCount
};

const char* const kStatements[kStatementCount] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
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
};

[[noreturn]] void failWith(sqlite3* db, const char* what) {
    throw VectorDatabaseError(QStringLiteral("The vector catalogue failed (%1): %2")
                                  .arg(QLatin1String(what), QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory")));
}

} // namespace

// A prepared statement that is reset and cleared whenever a use of it ends.
class VectorCatalogue::Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_db(db) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK) {
            failWith(db, "prepare");
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }

    // One use: bind, step, read; the guard resets the statement afterwards.
    class Use {
    public:
        explicit Use(Statement& s) : m_s(s) {}
        ~Use() {
            sqlite3_reset(m_s.m_stmt);
            sqlite3_clear_bindings(m_s.m_stmt);
        }
        Use& bind(int index, std::int64_t value) {
            check(sqlite3_bind_int64(m_s.m_stmt, index, value));
            return *this;
        }
        Use& bind(int index, const QString& text) {
            if (text.isNull()) {
                check(sqlite3_bind_null(m_s.m_stmt, index));
            } else {
                const QByteArray utf8 = text.toUtf8();
                check(sqlite3_bind_text64(m_s.m_stmt, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                          SQLITE_TRANSIENT, SQLITE_UTF8));
            }
            return *this;
        }
        Use& bindBlob(int index, const void* data, std::size_t size) {
            check(sqlite3_bind_blob64(m_s.m_stmt, index, data, size, SQLITE_TRANSIENT));
            return *this;
        }
        // True while there is a row to read.
        bool step() {
            const int rc = sqlite3_step(m_s.m_stmt);
            if (rc == SQLITE_ROW) return true;
            if (rc == SQLITE_DONE) return false;
            failWith(m_s.m_db, "step");
        }
        void run() {
            while (step()) {}
        }
        std::int64_t int64(int column) const { return sqlite3_column_int64(m_s.m_stmt, column); }
        QString text(int column) const {
            if (sqlite3_column_type(m_s.m_stmt, column) == SQLITE_NULL) return {};
            const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_s.m_stmt, column));
            const QString value = QString::fromUtf8(data, sqlite3_column_bytes(m_s.m_stmt, column));
            return value.isNull() ? QStringLiteral("") : value; // an empty text stays distinct from NULL
        }
        QByteArray blob(int column) const {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(m_s.m_stmt, column));
            return QByteArray(data, sqlite3_column_bytes(m_s.m_stmt, column));
        }

    private:
        void check(int rc) {
            if (rc != SQLITE_OK) failWith(m_s.m_db, "bind");
        }
        Statement& m_s;
    };

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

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
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = NORMAL");
        exec("PRAGMA foreign_keys = ON");
        exec(kSchema);
        exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        for (const char* sql : kStatements) m_statements.push_back(std::make_unique<Statement>(m_db, sql));
    } catch (...) {
        m_statements.clear();
        sqlite3_close_v2(m_db);
        throw;
    }
}

VectorCatalogue::~VectorCatalogue() {
    m_statements.clear();
    sqlite3_close_v2(m_db);
}

void VectorCatalogue::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "unknown error");
        sqlite3_free(error);
        throw VectorDatabaseError(QStringLiteral("The vector catalogue failed: %1").arg(message));
    }
}

VectorCatalogue::Statement& VectorCatalogue::statement(int which) { return *m_statements[static_cast<std::size_t>(which)]; }

VectorCatalogue::Transaction::Transaction(VectorCatalogue& catalogue) : m_catalogue(catalogue) {
    Statement::Use(catalogue.statement(kBegin)).run();
}

VectorCatalogue::Transaction::~Transaction() {
    if (!m_open) return;
    try {
        Statement::Use(m_catalogue.statement(kRollback)).run();
    } catch (const VectorDatabaseError&) {
        // SQLite has already rolled back when the failure ended the transaction.
    }
}

void VectorCatalogue::Transaction::commit() {
    Statement::Use(m_catalogue.statement(kCommit)).run();
    m_open = false;
}

std::optional<VectorCatalogue::Collection> VectorCatalogue::collection(const QString& name) {
    Statement::Use use(statement(kSelectCollection));
    use.bind(1, name);
    if (!use.step()) return std::nullopt;
    Collection c;
    c.id = use.int64(0);
    c.name = use.text(1);
    c.folder = use.text(2);
    c.dimension = static_cast<std::size_t>(std::max<std::int64_t>(use.int64(3), 0));
    c.nextLabel = use.int64(4);
    c.changeSequence = use.int64(5);
    c.indexSequence = use.int64(6);
    return c;
}

VectorCatalogue::Collection VectorCatalogue::createCollection(const QString& name, const QString& folder) {
    {
        Statement::Use use(statement(kInsertCollection));
        use.bind(1, name).bind(2, folder);
        use.run();
    }
    auto created = collection(name);
    if (!created) throw VectorDatabaseError(QStringLiteral("The new collection cannot be read back."));
    return *created;
}

void VectorCatalogue::updateCollection(const Collection& c) {
    Statement::Use use(statement(kUpdateCollection));
    use.bind(1, c.id).bind(2, static_cast<std::int64_t>(c.dimension)).bind(3, c.nextLabel).bind(4, c.changeSequence);
    use.run();
}

void VectorCatalogue::markIndexSaved(std::int64_t collectionId, std::int64_t sequence) {
    Transaction transaction(*this);
    {
        Statement::Use use(statement(kMarkIndexSaved));
        use.bind(1, collectionId).bind(2, sequence);
        use.run();
    }
    {
        Statement::Use use(statement(kClearPending));
        use.bind(1, collectionId).bind(2, sequence);
        use.run();
    }
    transaction.commit();
}

std::vector<VectorCatalogue::Record> VectorCatalogue::records(std::int64_t collectionId) {
    Statement::Use use(statement(kSelectRecords));
    use.bind(1, collectionId);
    std::vector<Record> result;
    while (use.step()) result.push_back({use.text(0), use.int64(1)});
    return result;
}

void VectorCatalogue::putRecord(std::int64_t collectionId, const QString& id, std::int64_t label, const QString& document,
                                std::int64_t sequence, const float* vector, std::size_t dimension) {
    Statement::Use use(statement(kPutRecord));
    use.bind(1, collectionId).bind(2, id).bind(3, label).bind(4, document).bind(5, sequence);
    use.bindBlob(6, vector, dimension * sizeof(float));
    use.run();
}

void VectorCatalogue::deleteRecord(std::int64_t collectionId, const QString& id) {
    Statement::Use use(statement(kDeleteRecord));
    use.bind(1, collectionId).bind(2, id);
    use.run();
}

std::optional<QString> VectorCatalogue::document(std::int64_t collectionId, const QString& id) {
    Statement::Use use(statement(kSelectDocument));
    use.bind(1, collectionId).bind(2, id);
    if (!use.step()) return std::nullopt;
    QString text = use.text(0);
    if (text.isNull()) return std::nullopt;
    return text;
}

std::vector<std::pair<QString, QString>> VectorCatalogue::documents(std::int64_t collectionId) {
    Statement::Use use(statement(kSelectDocuments));
    use.bind(1, collectionId);
    std::vector<std::pair<QString, QString>> result;
    while (use.step()) result.emplace_back(use.text(0), use.text(1));
    return result;
}

std::optional<std::int64_t> VectorCatalogue::takeFreeLabel(std::int64_t collectionId) {
    std::int64_t label;
    {
        Statement::Use use(statement(kTakeFreeLabel));
        use.bind(1, collectionId);
        if (!use.step()) return std::nullopt;
        label = use.int64(0);
    }
    Statement::Use use(statement(kDeleteFreeLabel));
    use.bind(1, collectionId).bind(2, label);
    use.run();
    return label;
}

void VectorCatalogue::addFreeLabel(std::int64_t collectionId, std::int64_t label, std::int64_t sequence) {
    Statement::Use use(statement(kAddFreeLabel));
    use.bind(1, collectionId).bind(2, label).bind(3, sequence);
    use.run();
}

std::vector<std::int64_t> VectorCatalogue::labelsFreedAfter(std::int64_t collectionId, std::int64_t sequence) {
    Statement::Use use(statement(kFreedAfter));
    use.bind(1, collectionId).bind(2, sequence);
    std::vector<std::int64_t> result;
    while (use.step()) result.push_back(use.int64(0));
    return result;
}

std::vector<VectorCatalogue::PendingRecord> VectorCatalogue::recordsChangedAfter(std::int64_t collectionId,
                                                                                 std::int64_t sequence) {
    Statement::Use use(statement(kChangedAfter));
    use.bind(1, collectionId).bind(2, sequence);
    std::vector<PendingRecord> result;
    while (use.step()) result.push_back({use.int64(0), use.blob(1)});
    return result;
}

} // namespace glimmerdeck
