/*
 * Sends BEGIN, COMMIT and ROLLBACK through sqlite3_exec, with m_open telling the destructor
 * whether a rollback is still owed.
 */
#include "core/SQLiteTransaction.h"

#include "core/SQLiteResultError.h"

#include <sqlite3.h>

namespace glimmerdeck {

namespace {

void run(sqlite3* db, const char* sql, SQLiteResultError::Operation operation) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw SQLiteResultError::lastOf(db, operation, rc);
}

} // namespace

SQLiteTransaction::SQLiteTransaction(sqlite3* db, Mode mode) : m_db(db) {
    // When BEGIN fails this throws out of the constructor, so the destructor does not run and no
    // ROLLBACK is sent.
    run(db, mode == Mode::immediate ? "BEGIN IMMEDIATE TRANSACTION" : "BEGIN DEFERRED TRANSACTION",
        SQLiteResultError::Operation::begin);
}

SQLiteTransaction::~SQLiteTransaction() {
    if (m_open) rollback();
}

void SQLiteTransaction::commit() {
    run(m_db, "COMMIT", SQLiteResultError::Operation::commit);
    // Reached only after a successful COMMIT; a throw above leaves m_open true for the destructor.
    m_open = false;
}

int SQLiteTransaction::rollback() noexcept {
    m_open = false;
    // Some failures (a full disk, an interrupted write) end the transaction inside SQLite already.
    if (sqlite3_get_autocommit(m_db)) return SQLITE_OK;
    return sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace glimmerdeck
