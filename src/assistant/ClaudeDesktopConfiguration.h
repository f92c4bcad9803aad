#pragma once

#include "assistant/ClientConfigurationFormat.h"
#include "core/GlimmerdeckError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>

// Claude Desktop's configuration file: where it is, the entry that registers this app's server, and
// how it is merged without losing anything else in it. ClientConfigurationFlow reads and writes it
// through configurationFormat().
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

// The file is JSON, but its top level is no object.
class NotAnObjectError : public GlimmerdeckError {
public:
    NotAnObjectError();
};

// $XDG_CONFIG_HOME/Claude/claude_desktop_config.json, else under ~/.config.
QString defaultConfigPath();

// The configuration tree of `bytes`. Throws nlohmann::json::parse_error for what is no JSON and
// NotAnObjectError for a top level other than an object.
nlohmann::json parseConfiguration(const QByteArray& bytes);
// The tree with "mcpServers"."Glimmerdeck" set to `server`, replacing a previous entry whole; a
// missing or non-object "mcpServers" becomes an object holding only that entry. Nothing else changes.
nlohmann::json merged(nlohmann::json tree, const MCPServer& server);
// Pretty printed, keys sorted at every level, slashes unescaped, ending in a line feed.
QByteArray encode(const nlohmann::json& tree);

// The file, its wording and its merge for ClientConfigurationFlow: an existing file must parse as an
// object; the entry starts the launcher with no arguments and no environment.
const ClientConfigurationFormat& configurationFormat();

// "mcpServers"."Glimmerdeck"."command" when it is a non-empty string; none for anything else,
// invalid JSON included.
std::optional<QString> configuredCommand(const QByteArray& bytes);

} // namespace glimmerdeck::assistant::ClaudeDesktop
