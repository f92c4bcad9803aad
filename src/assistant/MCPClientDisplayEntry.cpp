/*
 * Folds raw client names into one entry per display name, with a hash from display name to list
 * index so that a single pass keeps the order of first appearance.
 */
#include "assistant/MCPClientDisplayEntry.h"

#include "assistant/MCPClientIdentity.h"

#include <QHash>

namespace glimmerdeck::assistant {

QList<MCPClientDisplayEntry> MCPClientDisplayEntry::entries(const QStringList& rawNames) {
    QList<MCPClientDisplayEntry> result;
    QHash<QString, qsizetype> positions;
    for (const QString& rawName : rawNames) {
        const bool agentMode = MCPClientIdentity::sanitizedClientName(rawName).toLower()
                               == QLatin1String("local-agent-mode-glimmerdeck");
        const QString displayName = agentMode ? KnownMCPClient(KnownMCPClient::claudeDesktop).displayName()
                                              : MCPClientIdentity::forClientName(rawName).displayName;
        auto position = positions.constFind(displayName);
        if (position == positions.cend()) {
            // The size before the append is the new entry's index: for display names A, B, A, the
            // first A gets 0, B gets 1, and the last finds 0 and raises that count to 2.
            position = positions.insert(displayName, result.size());
            result.append({displayName, {}, 0});
        }
        MCPClientDisplayEntry& entry = result[*position];
        entry.rawNames.append(rawName);
        ++entry.connectionCount;
    }
    return result;
}

} // namespace glimmerdeck::assistant
