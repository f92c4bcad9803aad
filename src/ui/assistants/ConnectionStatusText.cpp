/*
 * Picks the sentence that describes a client's connection to the server. Both client functions
 * settle the disconnected case first and look at the saved set-up only for a live connection, then
 * hand the client name and an optional detail to one shared formatter. Client names stay
 * untranslated, while the details go through the translator.
 */
#include "ui/assistants/ConnectionStatusText.h"

#include <QCoreApplication>

namespace glimmerdeck::ui {
namespace {

QString connectionStatusStalePath() {
    return QCoreApplication::translate("ConnectionStatusText",
                                       "The configured Glimmerdeck server path is stale and should be updated.");
}

} // namespace

QString connectionStatusText(const QString& clientName, const std::optional<QString>& detail) {
    const QString connected = clientName + QStringLiteral(" is connected right now.");
    return detail ? connected + QLatin1Char(' ') + *detail : connected;
}

std::optional<QString> claudeConnectionStatusText(const ClaudeDesktopInstallState& state, bool isConnected) {
    using Kind = ClaudeDesktopInstallState::Kind;
    // Tested before the connection flag, so a missing Claude Desktop yields no sentence even when
    // the flag is true.
    if (state.kind == Kind::claudeNotInstalled) return std::nullopt;
    if (!isConnected)
        return QCoreApplication::translate("ConnectionStatusText",
                                           "Claude connects to Glimmerdeck only while a conversation is actively using it.");
    const QString name = QStringLiteral("Claude Desktop");
    if (state.kind == Kind::notConfigured)
        return connectionStatusText(
            name, QCoreApplication::translate("ConnectionStatusText", "Glimmerdeck is not saved in Claude Desktop's config yet."));
    // By now the state is connected and has an entry, so only the path is left to tell. A mismatch
    // gives "Claude Desktop is connected right now." followed by the stale path sentence.
    return state.binaryPathMatches ? connectionStatusText(name) : connectionStatusText(name, connectionStatusStalePath());
}

QString codexConnectionStatusText(const CodexDesktopInstallState& state, bool isConnected) {
    // This hides a stale path or a missing entry while disconnected. Unlike the Claude variant
    // there is no empty result, so callers can show the text unconditionally.
    if (!isConnected)
        return QCoreApplication::translate("ConnectionStatusText",
                                           "Codex connects to Glimmerdeck only while a task is actively using it.");
    const QString name = QStringLiteral("Codex");
    if (state.kind == CodexDesktopInstallState::Kind::notConfigured)
        return connectionStatusText(
            name, QCoreApplication::translate("ConnectionStatusText", "Glimmerdeck is not saved in Codex's shared MCP config yet."));
    return state.binaryPathMatches ? connectionStatusText(name) : connectionStatusText(name, connectionStatusStalePath());
}

} // namespace glimmerdeck::ui
