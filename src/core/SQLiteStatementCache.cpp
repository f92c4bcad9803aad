/*
 * Looks up prepared statements by SQL text, prepares on a miss, and lends each out through a
 * borrowing SQLiteStatement.
 */
#include "core/SQLiteStatementCache.h"

#include <sqlite3.h>

namespace glimmerdeck {

SQLiteStatementCache::~SQLiteStatementCache() {
    for (sqlite3_stmt* statement : std::as_const(m_statements)) sqlite3_finalize(statement);
}

SQLiteStatement SQLiteStatementCache::statement(const QString& sql) {
    auto it = m_statements.find(sql);
    // prepare() throws before insert() runs, so refused SQL leaves no entry.
    if (it == m_statements.end()) it = m_statements.insert(sql, SQLiteStatement::prepare(m_db, sql, SQLITE_PREPARE_PERSISTENT));
    return SQLiteStatement(m_db, *it);
}

} // namespace glimmerdeck
