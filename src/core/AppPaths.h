#pragma once

#include "core/GlimmerdeckError.h"

#include <QString>

namespace glimmerdeck {

class AppPathsError : public GlimmerdeckError {
public:
    using GlimmerdeckError::GlimmerdeckError;
};

// The app's folders on Linux. Nothing here creates a folder except privateTempDir().
//  - data:   $XDG_DATA_HOME/Glimmerdeck   (default ~/.local/share/Glimmerdeck)
//  - caches: $XDG_CACHE_HOME/Glimmerdeck  (default ~/.cache/Glimmerdeck)
//  - logs:   $XDG_STATE_HOME/Glimmerdeck/Logs (default ~/.local/state/Glimmerdeck/Logs)
//  - config: $XDG_CONFIG_HOME             (default ~/.config), where other programs keep theirs
//  - temp:   $XDG_RUNTIME_DIR/glimmerdeck, else /tmp/glimmerdeck-<uid>; private to the user
class AppPaths {
public:
    // From the environment (XDG variables, HOME).
    static AppPaths fromEnvironment();
    // Every folder under `root`, for tests: root/home, root/data, root/cache, root/state, root/config, root/run.
    static AppPaths underRoot(const QString& root);

    QString homeDir() const { return m_home; }
    QString dataDir() const { return m_dataHome + QStringLiteral("/Glimmerdeck"); }
    QString cachesDir() const { return m_cacheHome + QStringLiteral("/Glimmerdeck"); }
    QString logsDir() const { return m_stateHome + QStringLiteral("/Glimmerdeck/Logs"); }
    QString configHome() const { return m_configHome; }

    // The user-private temporary folder, created with mode 0700 when missing. Refuses (throws
    // AppPathsError) a path that is a symbolic link, not a folder, or owned by another user, and
    // tightens the mode of our own folder to 0700.
    QString privateTempDir() const;

private:
    QString m_home, m_dataHome, m_cacheHome, m_stateHome, m_configHome, m_tempDir;
};

} // namespace glimmerdeck
