/*
 * Tracks whether Codex's configuration names this app's launcher and runs the registration on
 * request. Construction, application activation and the end of an install each trigger
 * refreshState(), which prepares the launcher, reads the configuration on the pool and passes the
 * result to setState(). Overlapping refreshes are told apart by m_refreshGeneration, overlapping
 * installs by m_isInstalling; both are plain members because only the main thread touches them.
 * The checks for Codex itself are static and use none of this state.
 */
#include "assistant/CodexDesktopInstallService.h"

#include "assistant/ClientConfigurationFlow.h"
#include "assistant/CommandLocator.h"
#include "assistant/ErrorTypeAndCode.h"
#include "assistant/GlimmerdeckMCPLauncher.h"
#include "core/AsyncKit.h"
#include "core/Settings.h"
#include "logging/AppLogger.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

namespace glimmerdeck::assistant {
namespace {

// isFile() is needed because folders usually carry the execute permission too.
bool codexIsExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// What shows Codex is here: its configuration file, else its command.
std::optional<QString> codexInstallation(const QProcessEnvironment& environment) {
    const QString home = environment.value(QStringLiteral("HOME"), QDir::homePath());
    const QString configPath = home + QStringLiteral("/.codex/") + CodexDesktop::configFileName;
    // A hit here spares the walk through the command folders. Callers only ask whether there is a
    // value, so it doesn't matter that one branch returns a configuration file and the other a
    // command.
    if (QFileInfo::exists(configPath)) return configPath;
    return CommandLocator::locate(QStringLiteral("codex"), environment);
}

} // namespace

CodexDesktopInstallService::Dependencies CodexDesktopInstallService::liveDependencies(
    std::shared_ptr<Settings> settings, std::function<std::unique_ptr<ConfigurationPrompts>()> promptsForKeyWindow) {
    // The values follow the declaration order of Dependencies. The two paths are both QString, so
    // swapping them would still compile.
    return {std::move(settings), CodexDesktop::defaultConfigPath(), GlimmerdeckMCPLauncher::launcherPath(),
            &GlimmerdeckMCPLauncher::install, std::move(promptsForKeyWindow)};
}

// The install command is built from m_dependencies, not from the moved-from parameter, which
// relies on m_dependencies being declared before m_installCommand.
CodexDesktopInstallService::CodexDesktopInstallService(RuntimeMode mode, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_mode(mode), m_dependencies(std::move(dependencies)),
      m_installCommand(installCommandFor(m_dependencies.launcherPath)) {
    if (m_mode == RuntimeMode::simulated) return;
    // A constructor cannot await, so the first refresh is spawned. Until it publishes, state()
    // reports notConfigured.
    m_scope.spawn([this](CancellationToken) -> QCoro::Task<> {
        auto refreshing = refreshState();
        co_await std::move(refreshing);
    });
    // The cast gives null under a plain QCoreApplication, and then there are no refreshes on
    // activation. With a GUI, activation picks up changes made while the user was elsewhere, such
    // as running the pasted command in a terminal.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) return;
            m_scope.spawn([this](CancellationToken) -> QCoro::Task<> {
                auto refreshing = refreshState();
                co_await std::move(refreshing);
            });
        });
    }
}

CodexDesktopInstallService::~CodexDesktopInstallService() = default;

QString CodexDesktopInstallService::installCommandFor(const QString& launcherPath) {
    QString quoted = launcherPath;
    // A shell knows no escapes inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: /opt/it's/mcp becomes '/opt/it'\''s/mcp'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QStringLiteral("codex mcp add Glimmerdeck -- '") + quoted + QLatin1Char('\'');
}

void CodexDesktopInstallService::setState(CodexDesktopInstallState state) {
    if (state == m_state) return;
    // Stored before the signal, so a slot that calls state() already sees the new value.
    m_state = state;
    Q_EMIT stateChanged(m_state);
}

CodexDesktopInstallState CodexDesktopInstallService::computeState(const QString& expectedCommand,
                                                                  const Settings& settings,
                                                                  const QString& defaultConfigPath) {
    const std::optional<QString> text = CodexDesktop::readConfiguration(settings, defaultConfigPath);
    if (!text) return CodexDesktopInstallState::notConfigured();
    const std::optional<QString> command = CodexDesktop::configuredCommand(*text);
    if (!command) return CodexDesktopInstallState::notConfigured();
    // The paths are compared as text. With /a/launcher expected and /b/launcher in the file, the
    // result is configured(false), not notConfigured; the same goes for the right path with no
    // executable behind it.
    return CodexDesktopInstallState::configured(*command == expectedCommand && codexIsExecutableFile(*command));
}

QCoro::Task<> CodexDesktopInstallService::refreshState() {
    if (m_mode == RuntimeMode::simulated) co_return;
    // Two overlapping refreshes take, say, 1 and 2. If the first finishes last, its 1 no longer
    // equals the counter's 2 and its result is dropped.
    const std::uint64_t generation = ++m_refreshGeneration;
    // A launcher failure is logged and the refresh goes on; if the executable is missing,
    // computeState() reports it as a mismatch. The launcher is prepared first so that this check
    // sees it in place.
    try {
        (void)m_dependencies.installLauncher();
    } catch (...) {
        AppLogger::log(AppLogger::LogLevel::error,
                       QStringLiteral("Failed to prepare Glimmerdeck MCP launcher (") +
                           errorTypeAndCodeDescription(std::current_exception()) + QStringLiteral(")"),
                       AppLogger::Category::mcp, true);
    }
    // The lambda holds copies, including a share in the settings, so the pool thread never reads
    // this object's members.
    auto computing = runOn(Executor::pool(), [expected = m_dependencies.launcherPath, settings = m_dependencies.settings,
                                              path = m_dependencies.defaultConfigPath] {
        return computeState(expected, *settings, path);
    });
    const CodexDesktopInstallState state = co_await std::move(computing);
    if (generation == m_refreshGeneration) setState(state);
}

QCoro::Task<> CodexDesktopInstallService::install() {
    if (m_mode == RuntimeMode::simulated) {
        setState(CodexDesktopInstallState::configured(true));
        co_return;
    }
    if (m_isInstalling) co_return;
    // Owned by this coroutine's frame because the flow works on a reference to it until it ends.
    const std::unique_ptr<ConfigurationPrompts> prompts =
        m_dependencies.promptsForKeyWindow ? m_dependencies.promptsForKeyWindow() : nullptr;
    if (!prompts) co_return;
    // No co_await lies between the test above and this line, so a second call cannot start in
    // between. The early return without prompts happens before it and leaves the flag clear.
    m_isInstalling = true;
    ClientConfigurationFlow flow(CodexDesktop::configurationFormat(),
                                 {m_dependencies.settings, m_dependencies.defaultConfigPath, m_dependencies.installLauncher});
    auto configuring = flow.configure(*prompts);
    co_await std::move(configuring);
    // The flow returns no outcome, so the file is read again to learn it. The flag is cleared only
    // afterwards, so isInstalling() stays true during that read.
    auto refreshing = refreshState();
    co_await std::move(refreshing);
    m_isInstalling = false;
}

bool CodexDesktopInstallService::isCodexInstalled(const QProcessEnvironment& environment) {
    return codexInstallation(environment).has_value();
}

QCoro::Task<bool> CodexDesktopInstallService::isCodexInstalledOffMainThread(std::shared_ptr<Clock> clock,
                                                                           QProcessEnvironment environment) {
    // The search owns a copy of the environment, since it can still be running on the pool after
    // the time-out has ended this coroutine.
    auto answer = CommandLocator::answerWithin([environment] { return codexInstallation(environment); },
                                               std::move(clock), CommandLocator::lookupTimeout);
    const std::optional<QString> found = co_await std::move(answer);
    co_return found.has_value();
}

} // namespace glimmerdeck::assistant
