#pragma once

struct sqlite3;

namespace glimmerdeck {

// A transaction on one connection that is rolled back unless committed: BEGIN on construction,
// ROLLBACK on destruction when commit() did not succeed, so every path out of its scope, an
// exception included, leaves either all of its changes or none. A failing BEGIN or COMMIT throws
// SQLiteResultError; after a failed COMMIT the transaction is still open and the destructor rolls
// it back. Same thread rule as the connection's statements (see SQLiteStatement); not copied or moved.
class SQLiteTransaction {
public:
    // deferred takes the write lock at the first write; immediate at BEGIN, so a writer waits (or
    // fails) at the start instead of after its reads.
    enum class Mode { deferred, immediate };

    SQLiteTransaction(sqlite3* db, Mode mode);
    ~SQLiteTransaction();
    SQLiteTransaction(const SQLiteTransaction&) = delete;
    SQLiteTransaction& operator=(const SQLiteTransaction&) = delete;

    void commit();
    // Ends the transaction now; returns SQLite's result code (SQLITE_OK when SQLite had already
    // rolled it back itself). Nothing is left for the destructor to do.
    int rollback() noexcept;

private:
    sqlite3* m_db;
    bool m_open = true;
};

} // namespace glimmerdeck
