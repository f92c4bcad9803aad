#pragma once

#include "assistant/LauncherError.h"

#include <QByteArray>
#include <QString>

namespace glimmerdeck::assistant {

// The launcher script that assistant clients start as the server command. Their configuration files
// store its fixed path, so moving or updating the app changes only the script's content, which the app
// rewrites whenever it checks or writes a client's configuration.
//
// The path is "<home>/.local/share/Glimmerdeck/MCP/glimmerdeck-mcp" with the home folder from the
// password database (the environment's home only when the database has no entry for the user), as the
// bridge and the endpoint file take it: the path in a client's file does not depend on the app's
// environment. The script is exactly
//     #!/bin/sh\nexec '<bridge program>' "$@"
// with no line feed at the end, every ' of the bridge path written '\'' and nothing else escaped; the
// bridge program is "GlimmerdeckMCPTool" in the folder of the running app. Mode 0755.
//
// Synchronous; no state in memory. Callers are on the main thread, so calls never overlap.
class GlimmerdeckMCPLauncher {
public:
    static constexpr const char* bridgeProgramName = "GlimmerdeckMCPTool";

    // The launcher's path for the effective user. Pure: creates nothing, checks nothing.
    static QString launcherPath();

    // Makes sure the launcher exists with the current content and mode 0755 and returns its path (the
    // same as launcherPath()). Throws LauncherError::bundledToolMissing when the bridge program beside the
    // running app is missing or not executable (nothing is created then, not even the folder),
    // LauncherError::launcherNotExecutable when the launcher is still not executable after its mode
    // was set, and std::system_error with the errno of a failed folder creation, write or mode change.
    static QString install();

    // The same operations for an explicit home folder (absolute) and bridge program folder.
    static QString launcherPathUnderHome(const QString& home);
    static QString installAt(const QString& launcherPath, const QString& bridgeFolder);

    // The script for the bridge program at `bridgeProgramPath`, as UTF-8 bytes.
    static QByteArray content(const QString& bridgeProgramPath);
};

} // namespace glimmerdeck::assistant
