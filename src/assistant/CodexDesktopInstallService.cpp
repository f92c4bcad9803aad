#include "assistant/CodexDesktopInstallService.h"

#include "assistant/CodexDesktopConfigurationFlow.h"
#include "assistant/ErrorTypeAndCode.h"
#include "assistant/GlimmerdeckMCPLauncher.h"
#include "core/AsyncKit.h"
#include "core/Settings.h"
#include "logging/AppLogger.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcessEnvironment>

namespace glimmerdeck::assistant {
namespace {

bool codexIsExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

CodexDesktopInstallService::Search CodexDesktopInstallService::Search::live() {
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    Search search;
    search.home = QDir::homePath();
    search.configPath = CodexDesktop::defaultConfigPath();
    search.pathVariable = environment.value(QStringLiteral("PATH"));
    search.npmPrefix = environment.value(QStringLiteral("NPM_CONFIG_PREFIX"));
    return search;
}

CodexDesktopInstallService::Dependencies CodexDesktopInstallService::liveDependencies(
    std::shared_ptr<Settings> settings, std::function<std::unique_ptr<ConfigurationPrompts>()> promptsForKeyWindow) {
    return {std::move(settings), CodexDesktop::defaultConfigPath(), GlimmerdeckMCPLauncher::launcherPath(),
            &GlimmerdeckMCPLauncher::install, std::move(promptsForKeyWindow)};
}

CodexDesktopInstallService::CodexDesktopInstallService(RuntimeMode mode, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_mode(mode), m_dependencies(std::move(dependencies)),
      m_installCommand(installCommandFor(m_dependencies.launcherPath)) {
    if (m_mode == RuntimeMode::simulated) return;
    m_scope.spawn([this](CancellationToken) -> QCoro::Task<> {
        auto refreshing = refreshState();
        co_await std::move(refreshing);
    });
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
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QStringLiteral("codex mcp add Glimmerdeck -- '") + quoted + QLatin1Char('\'');
}

void CodexDesktopInstallService::setState(CodexDesktopInstallState state) {
    if (state == m_state) return;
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
    return CodexDesktopInstallState::configured(*command == expectedCommand && codexIsExecutableFile(*command));
}

QCoro::Task<> CodexDesktopInstallService::refreshState() {
    if (m_mode == RuntimeMode::simulated) co_return;
    const std::uint64_t generation = ++m_refreshGeneration;
    try {
        (void)m_dependencies.installLauncher();
    } catch (...) {
        AppLogger::log(AppLogger::LogLevel::error,
                       QStringLiteral("Failed to prepare Glimmerdeck MCP launcher (") +
                           errorTypeAndCodeDescription(std::current_exception()) + QStringLiteral(")"),
                       AppLogger::Category::mcp, true);
    }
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
    const std::unique_ptr<ConfigurationPrompts> prompts =
        m_dependencies.promptsForKeyWindow ? m_dependencies.promptsForKeyWindow() : nullptr;
    if (!prompts) co_return;
    m_isInstalling = true;
    CodexDesktop::ConfigurationFlow flow(
        {m_dependencies.settings, m_dependencies.defaultConfigPath, m_dependencies.installLauncher});
    auto configuring = flow.configure(*prompts);
    co_await std::move(configuring);
    auto refreshing = refreshState();
    co_await std::move(refreshing);
    m_isInstalling = false;
}

QStringList CodexDesktopInstallService::binaryFolders(const Search& search) {
    QStringList folders{search.home + QStringLiteral("/.local/bin")};
    folders << search.systemFolders << search.home + QStringLiteral("/.npm-global/bin");
    if (!search.npmPrefix.isEmpty()) folders << search.npmPrefix + QStringLiteral("/bin");
    const QDir nvm(search.home + QStringLiteral("/.nvm/versions/node"));
    for (const QString& version : nvm.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        folders << nvm.filePath(version) + QStringLiteral("/bin");
    folders << search.home + QStringLiteral("/.volta/bin");
    // A relative entry would name a folder of whatever directory the caller runs in.
    for (const QString& folder : search.pathVariable.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(folder)) folders << folder;
    folders.removeDuplicates();
    return folders;
}

bool CodexDesktopInstallService::isCodexInstalled(const Search& search) {
    if (QFileInfo::exists(search.configPath)) return true;
    for (const QString& folder : binaryFolders(search))
        if (codexIsExecutableFile(folder + QStringLiteral("/codex"))) return true;
    return false;
}

QCoro::Task<bool> CodexDesktopInstallService::isCodexInstalledOffMainThread(Search search) {
    auto searching = runOn(Executor::pool(), [search = std::move(search)] { return isCodexInstalled(search); });
    co_return co_await std::move(searching);
}

} // namespace glimmerdeck::assistant
