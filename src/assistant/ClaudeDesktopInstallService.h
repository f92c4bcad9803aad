#pragma once

#include "assistant/ClaudeDesktopConfiguration.h"
#include "assistant/ClaudeDesktopInstallState.h"
#include "assistant/ConfigurationPrompts.h"
#include "core/TaskScope.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

namespace glimmerdeck {
class Settings;
}

namespace glimmerdeck::assistant {

// Whether Claude Desktop is installed and whether its configuration starts this app's launcher, and
// the way to register the server there. The state is computed once after creation, again whenever
// the application becomes active, after every install and on every refreshState().
//
// Main thread. A refresh does its file work (detection, launcher, one read and parse) on the thread
// pool; when refreshes overlap, only the one asked for last publishes its result. stateChanged() is
// emitted only when the state really changed. In simulated mode no file is touched.
class ClaudeDesktopInstallService final : public QObject {
    Q_OBJECT

public:
    enum class RuntimeMode { live, simulated };

    struct Dependencies {
        // Holds the configuration bookmark.
        std::shared_ptr<Settings> settings;
        QString defaultConfigPath = ClaudeDesktop::defaultConfigPath();
        // The launcher's path: the command the configuration should name.
        QString launcherPath;
        // Installs or refreshes the launcher; throws what made it fail. Called on the pool for the
        // state and on the main thread by the configuration flow.
        std::function<void()> installLauncher;
        // The detection of the client; called on the pool.
        std::function<bool()> isClaudeDesktopInstalled = &ClaudeDesktopInstallService::isClaudeDesktopInstalled;
        // The prompts on the application's key window, else its main window; none when there is no
        // such window or it is not visible, which drops the install.
        std::function<std::unique_ptr<ConfigurationPrompts>()> promptsForKeyWindow;
    };

    // The launcher of GlimmerdeckMCPLauncher, the default configuration path and the detection below;
    // the prompts are the caller's.
    static Dependencies liveDependencies(std::shared_ptr<Settings> settings,
                                         std::function<std::unique_ptr<ConfigurationPrompts>()> promptsForKeyWindow);

    ClaudeDesktopInstallService(RuntimeMode mode, Dependencies dependencies, QObject* parent = nullptr);
    ~ClaudeDesktopInstallService() override;

    const ClaudeDesktopInstallState& state() const { return m_state; }
    const QString& expectedServerCommand() const { return m_expectedServerCommand; }
    const QUrl& claudeDownloadURL() const { return m_claudeDownloadURL; }
    RuntimeMode runtimeMode() const { return m_runtimeMode; }
    bool isInstalling() const { return m_isInstalling; }

    // Recomputes the state and publishes it when it differs. Does nothing in simulated mode.
    QCoro::Task<> refreshState();
    // Runs the configuration flow on the key (else main) window and refreshes the state. Dropped
    // while an install runs or without a visible window. Simulated: marks the state configured.
    // Never fails: the flow reports its own errors.
    QCoro::Task<> install();

    // Claude Desktop is found by a desktop entry ("claude-desktop.desktop" or "claude.desktop") in the
    // applications folder of $XDG_DATA_HOME or of a folder of $XDG_DATA_DIRS, by an executable
    // "claude-desktop" on PATH, or by its configuration folder ($XDG_CONFIG_HOME/Claude). Reads the
    // file system: call it off the main thread.
    static bool isClaudeDesktopInstalled();
    // The state for `expectedCommand`, synchronously: detection, the launcher (only when the client is
    // present; a failure is logged and the computation goes on), the configuration read and parse.
    static ClaudeDesktopInstallState computeState(const Dependencies& dependencies, const QString& expectedCommand);

Q_SIGNALS:
    void stateChanged(const glimmerdeck::assistant::ClaudeDesktopInstallState& state);

private:
    void setState(const ClaudeDesktopInstallState& state);

    Dependencies m_dependencies;
    RuntimeMode m_runtimeMode;
    ClaudeDesktopInstallState m_state;
    QString m_expectedServerCommand;
    QUrl m_claudeDownloadURL;
    bool m_isInstalling = false;
    std::uint64_t m_refreshGeneration = 0;
    TaskScope m_scope; // last: its refreshes end before the state they touch
};

} // namespace glimmerdeck::assistant
