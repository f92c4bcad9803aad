#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace glimmerdeck::assistant {

// One distinct client among the connected ones, as the app lists them.
struct MCPClientDisplayEntry {
    QString displayName;
    QStringList rawNames; // unsanitised, in arrival order, duplicates kept
    qint64 connectionCount = 0;

    // Groups the raw client names of the current connections (one per connection, in connection
    // order) by display name, in order of first appearance. The app's own agent-mode client
    // ("local-agent-mode-glimmerdeck" in any case) is shown as "Claude Desktop".
    static QList<MCPClientDisplayEntry> entries(const QStringList& rawNames);

    friend bool operator==(const MCPClientDisplayEntry&, const MCPClientDisplayEntry&) = default;
};

} // namespace glimmerdeck::assistant
