#pragma once

#include <QByteArray>
#include <QString>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace glimmerdeck {

class SQLiteStatementCache;

// One use of a prepared SQLite statement: bind, step, read the columns. Every call that does not end
// as required throws SQLiteResultError, so a read that breaks off (a busy or damaged database) can
// never pass for a complete, possibly empty, result.
//
// Ownership: a statement prepared through the constructor belongs to this object and is finalized
// with it. One handed out by a SQLiteStatementCache stays the cache's; this object only borrows it
// and leaves it reset and without bindings when it goes, however the use ends, so the next user
// finds it clean. Neither may outlive its connection (nor a borrowed one its cache).
//
// Threads: a statement belongs to its connection's thread. The connections of this system are used
// by one thread at a time (the cache store's own thread, the vector database under its lock); a
// statement is used only there, by one user at a time, and is neither copied nor moved.
class SQLiteStatement {
public:
    // Prepares `sql` (one statement) for this use alone.
    SQLiteStatement(sqlite3* db, const QString& sql);
    ~SQLiteStatement();
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    // Parameters count from 1. Text is bound as UTF-8 (a null QString as empty text, never as NULL);
    // a QByteArray as a blob; std::nullopt and nullptr as NULL.
    SQLiteStatement& bind(int index, const QString& text);
    SQLiteStatement& bind(int index, const QByteArray& blob);
    SQLiteStatement& bind(int index, double value);
    SQLiteStatement& bind(int index, std::nullptr_t);
    template <std::integral T> SQLiteStatement& bind(int index, T value) {
        return bindInt64(index, static_cast<std::int64_t>(value));
    }
    template <typename T> SQLiteStatement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }

    // True with a row to read, false once the statement is done; throws on anything else.
    bool step();
    // Steps to the end; for statements that change rows.
    void execute();
    // The rows the connection's latest finished INSERT, UPDATE or DELETE changed.
    int changes() const;

    // Columns of the current row count from 0.
    bool isNull(int column) const;
    QString text(int column) const; // a null QString for NULL; empty text stays distinct from it
    QByteArray blob(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    qsizetype byteCount(int column) const; // of the text or blob, without reading it

private:
    friend class SQLiteStatementCache;
    SQLiteStatement(sqlite3* db, sqlite3_stmt* borrowed);
    // Throws SQLiteResultError (prepare) and leaves nothing behind when the connection refuses `sql`.
    static sqlite3_stmt* prepare(sqlite3* db, const QString& sql, unsigned flags);
    SQLiteStatement& bindInt64(int index, std::int64_t value);
    SQLiteStatement& checkBind(int rc);

    sqlite3* m_db;
    sqlite3_stmt* m_statement;
    bool m_owned;
};

} // namespace glimmerdeck
