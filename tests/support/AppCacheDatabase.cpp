/*
 * Opens an existing SQLite file and turns two-column queries into maps from text to number, which
 * the public readers share.
 */
#include "support/AppCacheDatabase.h"

#include "core/SQLiteStatement.h"

#include <QFile>
#include <QStringList>

#include <sqlite3.h>

#include <stdexcept>

namespace glimmerdeck::test {

AppCacheDatabase::AppCacheDatabase(const QString& path) {
    // Without the create flag, a missing file is an error instead of a new, empty database.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // The message belongs to the connection, so it is copied before closing. The close is
        // needed here because a constructor that throws gets no destructor call.
        const std::string reason = sqlite3_errmsg(m_db);
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open " + path.toStdString() + ": " + reason);
    }
}

AppCacheDatabase::~AppCacheDatabase() { sqlite3_close(m_db); }

std::map<QString, double> AppCacheDatabase::rows(const QString& sql) const {
    // A NULL number is stored as 0, and emplace() keeps the first row when a key repeats.
    std::map<QString, double> result;
    SQLiteStatement statement(m_db, sql);
    while (statement.step()) result.emplace(statement.text(0), statement.isNull(1) ? 0.0 : statement.real(1));
    return result;
}

std::map<QString, double> AppCacheDatabase::markers() const {
    return rows(QStringLiteral("SELECT asset_id, updated_at FROM query_cache"));
}

std::map<QString, double> AppCacheDatabase::texts() const {
    return rows(QStringLiteral("SELECT asset_id, updated_at FROM ocr_cache"));
}

QString AppCacheDatabase::integrityCheck() const {
    QStringList lines;
    for (const auto& [line, unused] : rows(QStringLiteral("PRAGMA integrity_check"))) lines << line;
    return lines.join(QLatin1Char('\n'));
}

} // namespace glimmerdeck::test
