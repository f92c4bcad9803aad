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

// The file's tree, its members in the file's order.
using Tree = nlohmann::ordered_json;

// One server entry; all three keys are always written.
struct MCPServer {
    QString command;
    QStringList args;
    std::map<QString, QString> env;

    Tree toJson() const;
};

// The file is JSON, but its top level is no object.
class NotAnObjectError : public GlimmerdeckError {
public:
    NotAnObjectError();
};

// "mcpServers" holds something other than an object: the person's own data, never replaced.
class ServersNotAnObjectError : public UnmergeableConfigurationError {
public:
    ServersNotAnObjectError();
};

// How a file is indented: `width` times `character` a level; a width of -1 is one line.
struct Layout {
    int width = 2;
    char character = ' ';

    // The indentation of the file's first indented line; one line when it has none and is not empty.
    static Layout of(const QByteArray& bytes);
};

// $XDG_CONFIG_HOME/Claude/claude_desktop_config.json, else under ~/.config.
QString defaultConfigPath();

// The configuration tree of `bytes`. Throws nlohmann::json::parse_error for what is no JSON and
// NotAnObjectError for a top level other than an object.
Tree parseConfiguration(const QByteArray& bytes);
// The tree with "mcpServers"."Glimmerdeck" holding `server`'s keys; keys the person added to that
// entry stay, and a missing "mcpServers" is added last. Throws ServersNotAnObjectError when
// "mcpServers" is there but no object. Nothing else changes, nor moves.
Tree merged(Tree tree, const MCPServer& server);
// In the members' order and `layout`'s indentation, slashes unescaped, ending in a line feed.
QByteArray encode(const Tree& tree, Layout layout = {});

// The file, its wording and its merge for ClientConfigurationFlow: an existing file must parse as an
// object; the entry starts the launcher with no arguments and no environment.
const ClientConfigurationFormat& configurationFormat();

// "mcpServers"."Glimmerdeck"."command" when it is a non-empty string; none for anything else,
// invalid JSON included.
std::optional<QString> configuredCommand(const QByteArray& bytes);

} // namespace glimmerdeck::assistant::ClaudeDesktop
