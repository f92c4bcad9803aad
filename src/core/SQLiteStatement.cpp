/*
 * Wraps one prepared SQLite statement, either compiled and owned here or borrowed from a caller
 * who keeps it for reuse. Values are bound first, then step or execute runs the statement, and
 * columns are read while a row is current. Failures to prepare, bind or step are thrown as
 * SQLiteResultError. Parameter indexes start at 1, column indexes at 0.
 */
#include "core/SQLiteStatement.h"

#include "core/SQLiteResultError.h"

#include <sqlite3.h>

namespace glimmerdeck {

sqlite3_stmt* SQLiteStatement::prepare(sqlite3* db, const QString& sql, unsigned flags) {
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), flags, &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw SQLiteResultError::lastOf(db, SQLiteResultError::Operation::prepare, rc);
    }
    return statement;
}

SQLiteStatement::SQLiteStatement(sqlite3* db, const QString& sql) : m_db(db), m_statement(prepare(db, sql, 0)), m_owned(true) {}

// The lender keeps ownership: the statement must stay valid until this wrapper is destroyed, and
// is not to be finalized before then.
SQLiteStatement::SQLiteStatement(sqlite3* db, sqlite3_stmt* borrowed) : m_db(db), m_statement(borrowed), m_owned(false) {}

SQLiteStatement::~SQLiteStatement() {
    if (m_owned) {
        sqlite3_finalize(m_statement);
    } else {
        // Reset ends a run left halfway, which could otherwise keep its read transaction open. It
        // leaves bindings in place, so they are cleared separately, or the next borrower would
        // inherit them.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
}

SQLiteStatement& SQLiteStatement::checkBind(int rc) {
    if (rc != SQLITE_OK) throw SQLiteResultError::lastOf(m_db, SQLiteResultError::Operation::bind, rc);
    return *this;
}

SQLiteStatement& SQLiteStatement::bind(int index, const QString& text) {
    // `utf8` dies on return, so SQLITE_TRANSIENT makes SQLite take its own copy.
    const QByteArray utf8 = text.toUtf8();
    // A null QByteArray's data is still "", so empty text never turns into NULL.
    return checkBind(sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8));
}

SQLiteStatement& SQLiteStatement::bind(int index, const QByteArray& blob) {
    return checkBind(sqlite3_bind_blob64(m_statement, index, blob.constData(), sqlite3_uint64(blob.size()), SQLITE_TRANSIENT));
}

SQLiteStatement& SQLiteStatement::bind(int index, double value) { return checkBind(sqlite3_bind_double(m_statement, index, value)); }

SQLiteStatement& SQLiteStatement::bind(int index, std::nullptr_t) { return checkBind(sqlite3_bind_null(m_statement, index)); }

SQLiteStatement& SQLiteStatement::bindInt64(int index, std::int64_t value) {
    return checkBind(sqlite3_bind_int64(m_statement, index, sqlite3_int64(value)));
}

// True means a row is ready; its columns hold only until the next step.
bool SQLiteStatement::step() {
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SQLiteResultError::lastOf(m_db, SQLiteResultError::Operation::step, rc);
}

// Steps past any rows, since a statement that returns rows has not finished at its first step.
void SQLiteStatement::execute() {
    while (step()) {
    }
}

// SQLite counts this per connection, for the latest completed INSERT, UPDATE or DELETE, so read it
// before another statement changes rows.
int SQLiteStatement::changes() const { return sqlite3_changes(m_db); }

bool SQLiteStatement::isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }

QString SQLiteStatement::text(int column) const {
    if (isNull(column)) return {};
    // The text is fetched before its length: fetching may convert the value to UTF-8, and the byte
    // count must be that of the converted form.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const QString value = QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
    // Keeps a null QString for SQL NULL alone; stored empty text comes back empty but not null.
    return value.isNull() ? QStringLiteral("") : value;
}

QByteArray SQLiteStatement::blob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    return QByteArray(data, sqlite3_column_bytes(m_statement, column));
}

// SQL NULL reads as 0 here and in real(); isNull() tells the two apart.
std::int64_t SQLiteStatement::int64(int column) const { return sqlite3_column_int64(m_statement, column); }

double SQLiteStatement::real(int column) const { return sqlite3_column_double(m_statement, column); }

// Bytes, not characters: "é" stored as UTF-8 text counts 2.
qsizetype SQLiteStatement::byteCount(int column) const { return sqlite3_column_bytes(m_statement, column); }

} // namespace glimmerdeck
