/*
 * Builds the error for a failed SQLite call and classifies its code. SQLite keeps the primary code
 * in the low byte and the refinement above it, so comparisons here mask with 0xff first.
 */
#include "core/SQLiteResultError.h"

#include "core/DiskFullReport.h"

#include <sqlite3.h>

namespace glimmerdeck {

// The message is filled in last, so a "%1" inside it is not taken for a placeholder. Constructing
// the error is enough to report a full disk, whether or not it is thrown.
SQLiteResultError::SQLiteResultError(Operation operation, int resultCode, const QString& sqliteMessage)
    : GlimmerdeckError(QStringLiteral("SQLite %1 failed with code %2: %3")
                           .arg(operationName(operation))
                           .arg(resultCode)
                           .arg(sqliteMessage)),
      m_operation(operation),
      m_resultCode(resultCode),
      m_sqliteMessage(sqliteMessage) {
    if ((resultCode & 0xff) == SQLITE_FULL) DiskFullReport::noteFull();
}

// Call it before any other call on `db`, which could replace the code and message. If 5
// (SQLITE_BUSY) was returned and the connection holds 517 (SQLITE_BUSY_SNAPSHOT), 517 is kept, as
// 517 & 0xff is 5.
SQLiteResultError SQLiteResultError::lastOf(sqlite3* db, Operation operation, int returned) {
    if (!db) return SQLiteResultError(operation, returned, QString::fromUtf8(sqlite3_errstr(returned)));
    // The connection's extended code refines the returned one; a mismatch means it belongs to another call.
    const int extended = sqlite3_extended_errcode(db);
    return SQLiteResultError(operation, (extended & 0xff) == (returned & 0xff) ? extended : returned,
                             QString::fromUtf8(sqlite3_errmsg(db)));
}

bool SQLiteResultError::isDamagedFileCode(int resultCode) noexcept {
    const int primary = resultCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

QString SQLiteResultError::operationName(Operation operation) {
    switch (operation) {
    case Operation::prepare: return QStringLiteral("prepare");
    case Operation::bind: return QStringLiteral("bind");
    case Operation::step: return QStringLiteral("step");
    case Operation::begin: return QStringLiteral("begin");
    case Operation::commit: return QStringLiteral("commit");
    }
    return QStringLiteral("call");
}

} // namespace glimmerdeck
