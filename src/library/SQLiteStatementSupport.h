#pragma once

#include "library/SQLiteError.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <sqlite3.h>

namespace glimmerdeck::library::sqlitesupport {

inline double nowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

inline void bindText(sqlite3_stmt* statement, int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

inline QString columnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

inline bool isNull(sqlite3_stmt* statement, int column) { return sqlite3_column_type(statement, column) == SQLITE_NULL; }

[[noreturn]] inline void fail(SQLiteError::Code code) { throw SQLiteError(code); }

inline void stepDone(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) fail(SQLiteError::Code::cannotExecuteStatement);
}

// The non-null text values of the first column of every row. A read that breaks off must not pass for a
// complete, possibly empty, set: any step result but a row or done throws.
inline QSet<QString> readTextSet(sqlite3_stmt* statement) {
    QSet<QString> values;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!isNull(statement, 0)) values.insert(columnText(statement, 0));
    }
    if (rc != SQLITE_DONE) fail(SQLiteError::Code::cannotExecuteStatement);
    return values;
}

// "BEGIN IMMEDIATE TRANSACTION" on construction; "ROLLBACK" on destruction unless committed. A failing
// BEGIN throws and leaves nothing to roll back.
class ImmediateTransaction {
public:
    explicit ImmediateTransaction(sqlite3* db) : m_db(db) {
        if (!m_db || sqlite3_exec(m_db, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK) {
            fail(SQLiteError::Code::cannotExecuteStatement);
        }
    }
    ImmediateTransaction(const ImmediateTransaction&) = delete;
    ImmediateTransaction& operator=(const ImmediateTransaction&) = delete;
    ~ImmediateTransaction() {
        if (!m_finished) rollback();
    }
    void commit() {
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            fail(SQLiteError::Code::cannotExecuteStatement);
        }
        m_finished = true;
    }
    int rollback() {
        m_finished = true;
        return sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* m_db;
    bool m_finished = false;
};

} // namespace glimmerdeck::library::sqlitesupport
