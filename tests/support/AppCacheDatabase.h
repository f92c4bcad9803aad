#pragma once

#include <QString>

#include <map>

struct sqlite3;

namespace glimmerdeck::test {

// The app's cache database read with plain SQLite while the app is not running. Everything that does
// not go as planned throws (an unreadable file, a refused statement, a read that breaks off).
class AppCacheDatabase {
public:
    explicit AppCacheDatabase(const QString& path);
    ~AppCacheDatabase();
    AppCacheDatabase(const AppCacheDatabase&) = delete;
    AppCacheDatabase& operator=(const AppCacheDatabase&) = delete;

    // The processed markers: asset id and when each was written (seconds since the epoch).
    std::map<QString, double> markers() const;
    // The recognised texts: asset id and when each was written.
    std::map<QString, double> texts() const;
    QString integrityCheck() const;

private:
    // Every row's first two columns as text and number.
    std::map<QString, double> rows(const QString& sql) const;

    sqlite3* m_db = nullptr;
};

} // namespace glimmerdeck::test
