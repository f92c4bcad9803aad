#pragma once

#include "core/GlimmerdeckError.h"

struct sqlite3;

namespace glimmerdeck {

// A SQLite call that did not end as its caller required: a statement that could not be prepared,
// bound or stepped, or a transaction that could not begin or commit. It carries SQLite's extended
// result code and its message; components turn it into their own error where they promise one.
class SQLiteResultError : public GlimmerdeckError {
public:
    enum class Operation { prepare, bind, step, begin, commit };

    SQLiteResultError(Operation operation, int resultCode, const QString& sqliteMessage);

    // The error of the call on `db` that just returned `returned`, with the connection's message.
    static SQLiteResultError lastOf(sqlite3* db, Operation operation, int returned);

    Operation operation() const noexcept { return m_operation; }
    int resultCode() const noexcept { return m_resultCode; } // extended, e.g. SQLITE_BUSY_SNAPSHOT
    int primaryResultCode() const noexcept { return m_resultCode & 0xff; }
    const QString& sqliteMessage() const noexcept { return m_sqliteMessage; }
    // SQLITE_CORRUPT or SQLITE_NOTADB: the file itself is damaged, and retrying cannot help.
    bool meansDamagedFile() const noexcept { return isDamagedFileCode(m_resultCode); }
    static bool isDamagedFileCode(int resultCode) noexcept;

    static QString operationName(Operation operation);

private:
    Operation m_operation;
    int m_resultCode;
    QString m_sqliteMessage;
};

} // namespace glimmerdeck
