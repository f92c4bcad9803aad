#pragma once

#include "core/SQLiteStatement.h"

#include <QHash>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace glimmerdeck {

// The prepared statements of one connection, by their exact SQL text: each is prepared on first use
// and then reused. The cache owns them and finalizes them when it goes, which must happen before its
// connection closes; a statement() it hands out borrows one (see SQLiteStatement). Same thread rule
// as the connection: one thread at a time, and one use of a given statement at a time.
class SQLiteStatementCache {
public:
    explicit SQLiteStatementCache(sqlite3* db) : m_db(db) {}
    ~SQLiteStatementCache();
    SQLiteStatementCache(const SQLiteStatementCache&) = delete;
    SQLiteStatementCache& operator=(const SQLiteStatementCache&) = delete;

    // Throws SQLiteResultError (prepare) for SQL the connection refuses; nothing is cached then.
    SQLiteStatement statement(const QString& sql);
    qsizetype size() const { return m_statements.size(); }

private:
    sqlite3* m_db;
    QHash<QString, sqlite3_stmt*> m_statements;
};

} // namespace glimmerdeck
