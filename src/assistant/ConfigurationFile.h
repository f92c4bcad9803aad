#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <system_error>

namespace glimmerdeck {
class Settings;
}

namespace glimmerdeck::assistant {

// A read, folder creation or write of a client configuration file that failed; the code is the
// system's error number. The path is kept for the alert that names the file, never for a log line.
class ConfigurationFileError : public std::system_error {
public:
    enum class Operation { read, createFolder, write };
    ConfigurationFileError(Operation operation, int errorNumber, const QString& path);

    Operation operation() const noexcept { return m_operation; }
    const QString& path() const noexcept { return m_path; }
    // The read was refused for lack of permission (what sends a flow to the access grant).
    bool isReadPermissionDenied() const noexcept;

private:
    Operation m_operation;
    QString m_path;
};

// The file work shared by the assistant clients' configuration files: whole reads that keep the errno
// of a failure (a refused read tells the access grant from a missing or broken file), atomic writes,
// and the bookmark of the file in use under a settings key. Paths are never logged.
namespace ConfigurationFile {

// The debug lines of these steps as one client's configuration words them; an empty line is not logged.
struct LogLines {
    QString creatingFolder = {};      // before the parent folder is made
    QString writing = {};             // before the atomic write
    QString creatingBookmark = {};    // before a bookmark is stored
    QString bookmarkSaved = {};       // after
    QString resolvingBookmark = {};   // before the stored bookmark is read
    QString noBookmark = {};          // none stored
    QString staleBookmark = {};       // the file is resolved, though it looks moved
    QString bookmarkResolved = {};    // a path resolved
    QString bookmarkedReadFailed = {}; // the silent read of the bookmarked file
    QString defaultReadFailed = {};    // the silent read of the default file
};

// All bytes of the file. Throws ConfigurationFileError (read).
QByteArray read(const QString& path);
// Creates the parent folder as needed and replaces the file atomically with `bytes`. Throws
// ConfigurationFileError (createFolder, write).
void write(const QByteArray& bytes, const QString& path, const LogLines& log);

// Stores a bookmark of the existing file under `key`, replacing the previous one. Throws
// platform::FolderBookmarkError.
void saveBookmark(Settings& settings, const QString& key, const QString& path, const LogLines& log);
// The bookmarked file's path; none without a bookmark. Throws platform::FolderBookmarkError for
// unreadable data.
std::optional<QString> resolveBookmark(const Settings& settings, const QString& key, const LogLines& log);

// The bytes of the bookmarked file, else of the default file; none when neither can be read. Silent
// apart from debug lines; writes nothing, not even a bookmark.
std::optional<QByteArray> readBookmarkedOrDefault(const Settings& settings, const QString& key,
                                                  const QString& defaultPath, const LogLines& log);

} // namespace ConfigurationFile

} // namespace glimmerdeck::assistant
