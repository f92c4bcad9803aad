/*
 * Runs SQLite's quick check on a background thread that can be cut short. The constructor starts
 * the thread, which calls check and passes a complaint to the callback; the destructor sets the
 * cancel flag, interrupts the published connection and joins. One mutex guards both the flag and
 * the connection pointer.
 */
#include "library/CacheIntegrityCheck.h"

#include "core/SQLiteResultError.h"
#include "core/SQLiteStatement.h"

#include <QFile>

#include <sqlite3.h>

namespace glimmerdeck::library {

std::optional<QString> CacheIntegrityCheck::check(const QString& databasePath, sqlite3** running, std::mutex* runningMutex) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, so it has to be closed
        // here too; closing null does nothing.
        sqlite3_close_v2(db);
        return std::nullopt; // not there to check: the store's own open reports that
    }
    sqlite3_busy_timeout(db, 5000);
    const auto publish = [&](sqlite3* value) {
        if (!running) return;
        std::lock_guard lock(*runningMutex);
        *running = value;
    };
    publish(db);
    std::optional<QString> complaint;
    try {
        SQLiteStatement statement(db, QStringLiteral("PRAGMA quick_check(1)"));
        if (statement.step() && statement.text(0) != QStringLiteral("ok")) complaint = statement.text(0);
    } catch (const SQLiteResultError& error) {
        // Other errors, such as an interrupt or a busy database, say nothing about damage and
        // leave the complaint empty.
        if (error.meansDamagedFile()) complaint = error.sqliteMessage();
    }
    // Withdrawn under the mutex before the close, so that the destructor cannot interrupt a
    // connection that is already closed.
    publish(nullptr);
    sqlite3_close_v2(db);
    return complaint;
}

// The thread is the last member declared, so the mutex and flags exist before it starts. The
// callback runs without the lock and must not destroy this object, as the destructor would then
// join its own thread.
CacheIntegrityCheck::CacheIntegrityCheck(QString databasePath, std::function<void(const QString&)> onDamaged)
    : m_thread([this, path = std::move(databasePath), onDamaged = std::move(onDamaged)] {
          {
              std::lock_guard lock(m_mutex);
              if (m_cancelled) return;
          }
          const std::optional<QString> complaint = check(path, &m_running, &m_mutex);
          {
              std::lock_guard lock(m_mutex);
              if (m_cancelled) return; // an interrupted check proves nothing
          }
          if (complaint) onDamaged(*complaint);
      }) {}

CacheIntegrityCheck::~CacheIntegrityCheck() {
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        if (m_running) sqlite3_interrupt(m_running);
    }
    m_thread.join();
}

} // namespace glimmerdeck::library
