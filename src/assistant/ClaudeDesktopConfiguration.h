#pragma once

#include "core/GlimmerdeckError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <system_error>

namespace glimmerdeck {
class Settings;
}

// Claude Desktop's configuration file: where it is, the entry that registers this app's server, and
// how the file is read, merged and written without losing anything else in it. The interactive flow
// over these pieces is ClaudeDesktop::ConfigurationFlow. Log lines go to the mcp category; paths are
// never logged.
namespace glimmerdeck::assistant::ClaudeDesktop {

// The settings key of the bookmark of the file in use.
inline const QString bookmarkKey = QStringLiteral("com.qvx.Glimmerdeck.claudeConfigBookmark");
// The entry's name in "mcpServers".
inline const QString serverName = QStringLiteral("Glimmerdeck");
inline const QString configFileName = QStringLiteral("claude_desktop_config.json");

// One server entry; all three keys are always written.
struct MCPServer {
    QString command;
    QStringList args;
    std::map<QString, QString> env;

    nlohmann::json toJson() const;
};

class Error : public GlimmerdeckError {
public:
    enum class Kind {
        // The save panel was cancelled.
        noLocationSelected,
        // A configuration exists but could not be loaded.
        couldNotLoad,
        // The file is JSON, but its top level is no object.
        notAnObject,
    };
    explicit Error(Kind kind);
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

// A read, folder creation or write of a configuration file that failed; the code is the system's
// error number. The path is kept for the alert that names the file, never for a log line.
class FileError : public std::system_error {
public:
    enum class Operation { read, createFolder, write };
    FileError(Operation operation, int errorNumber, const QString& path);

    Operation operation() const noexcept { return m_operation; }
    const QString& path() const noexcept { return m_path; }
    // The read was refused for lack of permission (what sends the flow to the access grant).
    bool isReadPermissionDenied() const noexcept;

private:
    Operation m_operation;
    QString m_path;
};

// $XDG_CONFIG_HOME/Claude/claude_desktop_config.json, else under ~/.config.
QString defaultConfigPath();

// The configuration tree of `bytes`. Throws nlohmann::json::parse_error for what is no JSON and Error
// (notAnObject) for a top level other than an object.
nlohmann::json parseConfiguration(const QByteArray& bytes);
// All bytes of the file. Throws FileError (read).
QByteArray readFileBytes(const QString& path);
// The tree with "mcpServers"."Glimmerdeck" set to `server`, replacing a previous entry whole; a
// missing or non-object "mcpServers" becomes an object holding only that entry. Nothing else changes.
nlohmann::json merged(nlohmann::json tree, const MCPServer& server);
// Pretty printed, keys sorted at every level, slashes unescaped, ending in a line feed.
QByteArray encode(const nlohmann::json& tree);
// Creates the parent folder as needed and replaces the file atomically with the encoded tree.
// Throws FileError.
void writeFile(const nlohmann::json& tree, const QString& path);

// Stores a bookmark of the existing file under bookmarkKey, replacing the previous one. Throws
// platform::FolderBookmarkError.
void saveBookmark(Settings& settings, const QString& path);
// The bookmarked file's path; none without a bookmark. Throws platform::FolderBookmarkError for
// unreadable data.
std::optional<QString> resolveBookmark(const Settings& settings);

// The bytes of the bookmarked file, else of the default file; none when neither can be read. Silent
// apart from debug lines.
std::optional<QByteArray> readConfiguration(const Settings& settings, const QString& defaultPath);
// "mcpServers"."Glimmerdeck"."command" when it is a non-empty string; none for anything else,
// invalid JSON included.
std::optional<QString> configuredCommand(const QByteArray& bytes);

} // namespace glimmerdeck::assistant::ClaudeDesktop
