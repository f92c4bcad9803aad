#pragma once

#include <QString>

namespace glimmerdeck::ui {

// Which assistant client a connection sheet is about.
enum class MCPProvider { claude, codex };

inline QString mcpProviderClientName(MCPProvider provider) {
    return provider == MCPProvider::claude ? QStringLiteral("Claude Desktop") : QStringLiteral("Codex");
}

} // namespace glimmerdeck::ui
