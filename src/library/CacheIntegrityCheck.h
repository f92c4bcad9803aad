#pragma once

#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

struct sqlite3;

namespace glimmerdeck::library {

// SQLite's quick check of a database file on a read-only connection of its own, on a thread of its
// own, so that the store it guards keeps answering meanwhile: it reads every page once (about one
// second for a 650 MB cache of 100,000 screenshots). A damaged file is reported once, on the check's
// thread, with SQLite's first complaint; a sound file, or a check cut short, reports nothing.
class CacheIntegrityCheck {
public:
    CacheIntegrityCheck(QString databasePath, std::function<void(const QString& complaint)> onDamaged);
    ~CacheIntegrityCheck(); // interrupts the check and waits for its thread
    CacheIntegrityCheck(const CacheIntegrityCheck&) = delete;
    CacheIntegrityCheck& operator=(const CacheIntegrityCheck&) = delete;

    // The complaint about the file, or nothing when it passed; runs on the calling thread.
    static std::optional<QString> check(const QString& databasePath, sqlite3** running = nullptr,
                                        std::mutex* runningMutex = nullptr);

private:
    std::mutex m_mutex;
    sqlite3* m_running = nullptr; // the check's connection while it is open, under m_mutex
    bool m_cancelled = false;
    std::thread m_thread;
};

} // namespace glimmerdeck::library
