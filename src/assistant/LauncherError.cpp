/*
 * Creates the two launcher errors through named factories, the constructor being private. Each
 * factory passes the path twice: at the end of the readable message and on its own, so callers
 * need not parse the text.
 */
#include "assistant/LauncherError.h"

namespace glimmerdeck::assistant {

LauncherError::LauncherError(Kind kind, const QString& description, const QString& path)
    : GlimmerdeckError(description), m_kind(kind), m_path(path) {}

LauncherError LauncherError::bundledToolMissing(const QString& path) {
    return LauncherError(Kind::bundledToolMissing, QStringLiteral("GlimmerdeckMCPTool is missing or not executable at ") + path,
                         path);
}

LauncherError LauncherError::launcherNotExecutable(const QString& path) {
    return LauncherError(Kind::launcherNotExecutable,
                         QStringLiteral("Glimmerdeck MCP launcher is not executable at ") + path, path);
}

} // namespace glimmerdeck::assistant
