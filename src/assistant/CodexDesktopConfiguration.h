#pragma once

#include "assistant/ClientConfigurationFormat.h"
#include "core/GlimmerdeckError.h"

#include <QString>

#include <optional>

namespace glimmerdeck {
class Settings;
}

// Codex's TOML configuration: the table that registers this app's server, "[mcp_servers.Glimmerdeck]",
// how it is merged into the user's file and read back. The file is edited as text so that the user's
// comments, layout and every key outside that table stay as they are; the TOML parser locates the
// table and judges every result, and a text that would not parse is never produced.
namespace glimmerdeck::assistant::CodexDesktop {

// The settings key of the bookmark of the file in use.
inline const QString bookmarkKey = QStringLiteral("com.qvx.Glimmerdeck.codexConfigBookmark");
inline const QString configFileName = QStringLiteral("config.toml");

class Error : public GlimmerdeckError {
public:
    enum class Kind {
        // The text is not UTF-8.
        notUtf8,
        // The text is not TOML; holds the parser's description.
        notToml,
        // The server is defined in a form that cannot be replaced without rewriting the user's other
        // entries (inside an inline table, as an array of tables), or the merge would not parse.
        unsupportedForm,
    };
    explicit Error(Kind kind, const QString& detail = {});
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

// The three lines "[mcp_servers.Glimmerdeck]", "command = "<path>"" and "args = []" joined by line
// feeds, without a final one; in the path a backslash is doubled and a double quote escaped.
QString serverTable(const QString& launcherPath);

// Throws Error (notToml) when `text` is not TOML.
void requireToml(const QString& text);

// `existing` with the server table for `launcherPath` in it. A table written with its own header (in
// any spelling: quoted keys, spaces, a comment after it) is replaced in place: from its header line to
// the next table header, keeping a block of comment lines that stands right above that header; the
// sub-tables after it stay. A server defined by dotted keys or as an inline table under a standard
// table has those lines removed. When no header was replaced, the table is appended after the text
// trimmed of white space at both ends and one empty line (or alone, for an empty text), with a final
// line feed. The result is checked: it parses, defines the server with exactly this command and empty
// arguments, and holds everything else of `existing` unchanged. Throws Error (notToml) when `existing`
// is not TOML and Error (unsupportedForm) when the server cannot be merged so.
QString mergedConfiguration(const QString& existing, const QString& launcherPath);

// The string "command" of the server table, escapes decoded; none when the text is not TOML or holds no
// such string.
std::optional<QString> configuredCommand(const QString& text);

// <home>/.codex/config.toml, the home folder from $HOME.
QString defaultConfigPath();

// The text of a file's bytes. Throws Error (notUtf8).
QString decodedText(const QByteArray& bytes);

// The file, its wording and its merge for ClientConfigurationFlow: an existing file must be UTF-8
// TOML; the table is merged by mergedConfiguration.
const ClientConfigurationFormat& configurationFormat();

// The text of the bookmarked file, else of the default file; none when neither can be read as text.
// Silent apart from debug lines; writes nothing, not even a bookmark.
std::optional<QString> readConfiguration(const Settings& settings, const QString& defaultPath);

} // namespace glimmerdeck::assistant::CodexDesktop
