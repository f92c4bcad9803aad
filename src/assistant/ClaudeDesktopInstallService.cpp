/*
 * Works out whether Claude Desktop is present and whether its configuration names this app's
 * launcher, and publishes the answer as one state value. A refresh runs computeState() on the
 * thread pool with copies of what it needs, and setState() then stores the result and emits the
 * change. An install runs a ClientConfigurationFlow over the caller's prompts and refreshes
 * afterwards, so the published state comes from the file on disk and not from the flow's outcome.
 * Simulated mode bypasses both paths.
 */
#include "assistant/ClaudeDesktopInstallService.h"

#include "assistant/ClientConfigurationFlow.h"
#include "assistant/ConfigurationFile.h"
#include "assistant/ErrorTypeAndCode.h"
#include "assistant/GlimmerdeckMCPLauncher.h"
#include "core/AsyncKit.h"
#include "logging/AppLogger.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

#include <unistd.h>

namespace glimmerdeck::assistant {

namespace {

const char* const kClaudeInstallDesktopEntries[] = {"claude-desktop.desktop", "claude.desktop"};
const char* const kClaudeInstallExecutable = "claude-desktop";

// The isFile() test comes first because X_OK on a folder only means that it can be entered. Links
// are followed, so a link to an executable counts.
bool claudeInstallIsExecutableFile(const QString& path) {
    return QFileInfo(path).isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

// An XDG base folder from the environment, else its default under the home folder.
QString claudeInstallBaseFolder(const char* variable, const char* underHome) {
    // A relative value is ignored like an unset one, as the XDG rules ask: "data" for
    // XDG_DATA_HOME still gives ~/.local/share.
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return value;
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(underHome);
}

// The person's own folder comes before the shared ones. With XDG_DATA_DIRS set to
// "/opt/share::rel", the empty piece and the relative "rel" are dropped, which leaves
// ~/.local/share/applications and /opt/share/applications.
QStringList claudeInstallApplicationFolders() {
    QStringList dataFolders{claudeInstallBaseFolder("XDG_DATA_HOME", ".local/share")};
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& folder : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder)) dataFolders.append(folder);
    }
    QStringList applications;
    for (const QString& folder : dataFolders) applications.append(folder + QStringLiteral("/applications"));
    return applications;
}

} // namespace

ClaudeDesktopInstallService::Dependencies ClaudeDesktopInstallService::liveDependencies(
    std::shared_ptr<Settings> settings, std::function<std::unique_ptr<ConfigurationPrompts>()> promptsForKeyWindow) {
    // The default configuration path and the detection keep the initial values given in the
    // struct.
    Dependencies dependencies;
    dependencies.settings = std::move(settings);
    dependencies.launcherPath = GlimmerdeckMCPLauncher::launcherPath();
    dependencies.installLauncher = [] { GlimmerdeckMCPLauncher::install(); };
    dependencies.promptsForKeyWindow = std::move(promptsForKeyWindow);
    return dependencies;
}

// The expected command is read from m_dependencies because the parameter has already been moved
// from. This relies on m_dependencies being declared before it in the class.
ClaudeDesktopInstallService::ClaudeDesktopInstallService(RuntimeMode mode, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)), m_runtimeMode(mode),
      m_expectedServerCommand(m_dependencies.launcherPath),
      m_claudeDownloadURL(QStringLiteral("https://claude.ai/download")) {
    // Without the first refresh and the activation handler, a simulated service stays at
    // notConfigured until install() is called.
    if (m_runtimeMode == RuntimeMode::simulated) return;
    // The scope owns the refreshes, so that none outlives the service; the first publishes its state
    // after the pool's answer, when the creator has connected to stateChanged().
    m_scope.spawn([this](CancellationToken) -> QCoro::Task<> {
        auto refreshing = refreshState();
        co_await std::move(refreshing);
    });
    if (qGuiApp) {
        // The person may have installed the client or edited its configuration while another
        // application was in front.
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) return;
            m_scope.spawn([this](CancellationToken) -> QCoro::Task<> {
                auto refreshing = refreshState();
                co_await std::move(refreshing);
            });
        });
    }
}

ClaudeDesktopInstallService::~ClaudeDesktopInstallService() = default;

// The new value is stored before the signal, so a slot that calls state() sees it. The comparison
// covers the match flag too: configured(false) to configured(true) emits, a repeated
// configured(true) does not.
void ClaudeDesktopInstallService::setState(const ClaudeDesktopInstallState& state) {
    if (m_state == state) return;
    m_state = state;
    Q_EMIT stateChanged(m_state);
}

QCoro::Task<> ClaudeDesktopInstallService::refreshState() {
    if (m_runtimeMode == RuntimeMode::simulated) co_return;
    // If two refreshes overlap as 1 and 2, number 1 finds the counter at 2 and drops its result,
    // even when it finishes last.
    const std::uint64_t generation = ++m_refreshGeneration;
    QPointer<ClaudeDesktopInstallService> self(this);
    // The worker gets copies and touches no member, so it can finish after the service is gone.
    auto computing = runOn(Executor::pool(), [dependencies = m_dependencies, expected = m_expectedServerCommand] {
        return computeState(dependencies, expected);
    });
    const ClaudeDesktopInstallState computed = co_await std::move(computing);
    // The pointer must be tested first, since reading m_refreshGeneration needs a living service.
    if (!self || generation != m_refreshGeneration) co_return;
    setState(computed);
}

QCoro::Task<> ClaudeDesktopInstallService::install() {
    if (m_runtimeMode == RuntimeMode::simulated) {
        setState(ClaudeDesktopInstallState::configured(true));
        co_return;
    }
    // There is no co_await between this test and setting the flag, so a second call on the main
    // thread cannot slip in between.
    if (m_isInstalling) co_return;
    std::unique_ptr<ConfigurationPrompts> prompts =
        m_dependencies.promptsForKeyWindow ? m_dependencies.promptsForKeyWindow() : nullptr;
    if (!prompts) co_return;

    m_isInstalling = true;
    QPointer<ClaudeDesktopInstallService> self(this);
    // The flow and the prompts live in this coroutine's frame. The lambda copies the launcher
    // function and the path instead of capturing the service, which may be destroyed while an
    // alert is open.
    ClientConfigurationFlow flow(ClaudeDesktop::configurationFormat(),
                                 {m_dependencies.settings, m_dependencies.defaultConfigPath,
                                  [install = m_dependencies.installLauncher, path = m_expectedServerCommand] {
                                      install();
                                      return path;
                                  }});
    auto configuring = flow.configure(*prompts);
    co_await std::move(configuring);
    // A cancelled or failed set-up also arrives here, because configure() catches its errors; the
    // state is read again either way.
    if (!self) co_return;
    auto refreshing = refreshState();
    co_await std::move(refreshing);
    if (!self) co_return;
    // Cleared only after the refresh, so isInstalling() stays true until the file has been read
    // again.
    m_isInstalling = false;
}

bool ClaudeDesktopInstallService::isClaudeDesktopInstalled() {
    for (const QString& folder : claudeInstallApplicationFolders()) {
        for (const char* entry : kClaudeInstallDesktopEntries) {
            if (QFileInfo(folder + QLatin1Char('/') + QLatin1String(entry)).isFile()) return true;
        }
    }
    // Relative PATH entries are skipped, as their meaning would change with the working directory.
    for (const QString& folder : qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder) &&
            claudeInstallIsExecutableFile(folder + QLatin1Char('/') + QLatin1String(kClaudeInstallExecutable))) {
            return true;
        }
    }
    return QFileInfo(claudeInstallBaseFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/Claude")).isDir();
}

ClaudeDesktopInstallState ClaudeDesktopInstallService::computeState(const Dependencies& dependencies,
                                                                    const QString& expectedCommand) {
    if (!dependencies.isClaudeDesktopInstalled()) {
        AppLogger::debug(QStringLiteral("Claude Desktop not installed"), AppLogger::Category::mcp);
        return ClaudeDesktopInstallState::claudeNotInstalled();
    }
    // The launcher is prepared before the configuration is judged, so the executable test at the
    // end sees the refreshed file. After a failure, a launcher left by an earlier run can still
    // give configured(true).
    try {
        dependencies.installLauncher();
    } catch (...) {
        AppLogger::log(AppLogger::LogLevel::error,
                       QStringLiteral("Failed to prepare Glimmerdeck MCP launcher (") +
                           errorTypeAndCodeDescription(std::current_exception()) + QStringLiteral(")"),
                       AppLogger::Category::mcp, true);
    }
    const std::optional<QByteArray> bytes =
        ConfigurationFile::readBookmarkedOrDefault(*dependencies.settings, ClaudeDesktop::bookmarkKey,
                                                   dependencies.defaultConfigPath, ClaudeDesktop::configurationFormat().fileLog);
    if (!bytes) {
        AppLogger::debug(QStringLiteral("No Claude Desktop config available"), AppLogger::Category::mcp);
        return ClaudeDesktopInstallState::notConfigured();
    }
    const std::optional<QString> command = ClaudeDesktop::configuredCommand(*bytes);
    if (!command) return ClaudeDesktopInstallState::notConfigured();
    // The paths are compared as text: an entry naming /opt/a/run when /opt/b/run is expected gives
    // configured(false), even if both files exist.
    if (*command != expectedCommand) return ClaudeDesktopInstallState::configured(false);
    return ClaudeDesktopInstallState::configured(claudeInstallIsExecutableFile(expectedCommand));
}

} // namespace glimmerdeck::assistant
