#pragma once

#include "assistant/CodexDesktopConfiguration.h"
#include "assistant/CodexDesktopInstallState.h"
#include "assistant/ConfigurationPrompts.h"
#include "core/Clock.h"
#include "core/TaskScope.h"

#include <QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::assistant {

// The one object through which the app deals with Codex: whether the server is registered in its
// configuration and names the current launcher, the registration itself (the configuration flow),
// the command line a user can paste instead, and whether Codex is on this machine at all.
//
// Main thread. In live mode the state is computed once after creation, at every activation of the
// application and after every install; the file work of a refresh (one read and parse) runs on the
// thread pool, the launcher refresh on the main thread. When refreshes overlap, only the one asked for
// last publishes its result. stateChanged() is emitted only when the state really changed.
// In simulated mode nothing touches a file: refreshState() does nothing and install() only marks the
// state configured. A caller awaiting refreshState() or install() keeps the service alive meanwhile.
class CodexDesktopInstallService final : public QObject {
    Q_OBJECT
public:
    enum class RuntimeMode { live, simulated };

    struct Dependencies {
        // Holds the configuration bookmark.
        std::shared_ptr<Settings> settings;
        QString defaultConfigPath = CodexDesktop::defaultConfigPath();
        // The launcher's fixed path, the command the configuration should name.
        QString launcherPath;
        // Installs or refreshes the launcher and returns its path; throws when it cannot.
        std::function<QString()> installLauncher;
        // The prompts on the application's key window, else its main window; none when there is no
        // such window or it is not visible, which drops the install.
        std::function<std::unique_ptr<ConfigurationPrompts>()> promptsForKeyWindow;
    };

    // The launcher of GlimmerdeckMCPLauncher and the default configuration path; the prompts are the
    // caller's.
    static Dependencies liveDependencies(std::shared_ptr<Settings> settings,
                                         std::function<std::unique_ptr<ConfigurationPrompts>()> promptsForKeyWindow);

    CodexDesktopInstallService(RuntimeMode mode, Dependencies dependencies, QObject* parent = nullptr);
    ~CodexDesktopInstallService() override;

    const CodexDesktopInstallState& state() const noexcept { return m_state; }
    const QString& expectedServerCommand() const noexcept { return m_dependencies.launcherPath; }
    const QString& codexConfigPath() const noexcept { return m_dependencies.defaultConfigPath; }
    const QString& installCommand() const noexcept { return m_installCommand; }
    RuntimeMode runtimeMode() const noexcept { return m_mode; }
    bool isInstalling() const noexcept { return m_isInstalling; }

    // Recomputes the state and publishes it when it changed. Nothing in simulated mode.
    QCoro::Task<> refreshState();
    // Runs the configuration flow, then refreshes. Returns at once while a flow runs or without a
    // visible window; the flow reports its own outcome to the user.
    QCoro::Task<> install();

    // The state for a configuration naming `expectedCommand`, from the bookmarked or default file.
    // Synchronous file work, any thread; the launcher is not touched.
    static CodexDesktopInstallState computeState(const QString& expectedCommand, const Settings& settings,
                                                 const QString& defaultConfigPath);
    // "codex mcp add Glimmerdeck -- '<launcher>'", every ' of the path written '\''.
    static QString installCommandFor(const QString& launcherPath);

    // Codex is here: its configuration file (<home>/.codex/config.toml, the home from the environment's
    // HOME) exists, or the command lookup finds an executable "codex" (CommandLocator: the per-user,
    // system, npm, nvm and volta bin folders, then the search path). File tests only, no child
    // process; blocks on the file system, so the main thread awaits isCodexInstalledOffMainThread().
    static bool isCodexInstalled(const QProcessEnvironment& environment);
    // The same on the pool; false when no answer came within the lookup's time-out on `clock`.
    static QCoro::Task<bool> isCodexInstalledOffMainThread(
        std::shared_ptr<Clock> clock, QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

Q_SIGNALS:
    void stateChanged(const glimmerdeck::assistant::CodexDesktopInstallState& state);

private:
    void setState(CodexDesktopInstallState state);

    RuntimeMode m_mode;
    Dependencies m_dependencies;
    QString m_installCommand;
    CodexDesktopInstallState m_state;
    bool m_isInstalling = false;
    std::uint64_t m_refreshGeneration = 0;
    TaskScope m_scope; // last: its refreshes end before the state they touch
};

} // namespace glimmerdeck::assistant
