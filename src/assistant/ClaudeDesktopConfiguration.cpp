#include "assistant/ClaudeDesktopConfiguration.h"

#include "assistant/ConfigurationFileBookmark.h"
#include "assistant/ConfigurationFileBytes.h"
#include "core/Settings.h"
#include "logging/AppLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

namespace glimmerdeck::assistant::ClaudeDesktop {

namespace {

void claudeConfigDebug(const QString& message) { AppLogger::debug(message, AppLogger::Category::mcp); }

QString claudeConfigErrorText(Error::Kind kind) {
    switch (kind) {
    case Error::Kind::noLocationSelected: return QStringLiteral("No location selected to save config");
    case Error::Kind::couldNotLoad: return QStringLiteral("Could not load existing configuration");
    case Error::Kind::notAnObject: return QStringLiteral("The configuration is not a JSON object");
    }
    return {};
}

const char* claudeConfigOperationText(FileError::Operation operation) {
    switch (operation) {
    case FileError::Operation::read: return "Reading the configuration failed";
    case FileError::Operation::createFolder: return "Creating the configuration folder failed";
    case FileError::Operation::write: return "Writing the configuration failed";
    }
    return "";
}

// QFileDevice reports no errno: the ones it tells apart are mapped, the rest read as an I/O error.
int claudeConfigErrnoOf(QFileDevice::FileError error) {
    return error == QFileDevice::PermissionsError ? EACCES : EIO;
}

std::string claudeConfigUtf8(const QString& text) { return text.toStdString(); }

} // namespace

nlohmann::json MCPServer::toJson() const {
    nlohmann::json environment = nlohmann::json::object();
    for (const auto& [key, value] : env) environment[claudeConfigUtf8(key)] = claudeConfigUtf8(value);
    nlohmann::json arguments = nlohmann::json::array();
    for (const QString& argument : args) arguments.push_back(claudeConfigUtf8(argument));
    return {{"command", claudeConfigUtf8(command)}, {"args", std::move(arguments)}, {"env", std::move(environment)}};
}

Error::Error(Kind kind) : GlimmerdeckError(claudeConfigErrorText(kind)), m_kind(kind) {}

FileError::FileError(Operation operation, int errorNumber, const QString& path)
    : std::system_error(errorNumber, std::generic_category(), claudeConfigOperationText(operation)),
      m_operation(operation), m_path(path) {}

bool FileError::isReadPermissionDenied() const noexcept {
    return m_operation == Operation::read && (code().value() == EACCES || code().value() == EPERM);
}

QString defaultConfigPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base) + QStringLiteral("/Claude/") + configFileName;
}

nlohmann::json parseConfiguration(const QByteArray& bytes) {
    nlohmann::json tree = nlohmann::json::parse(bytes.cbegin(), bytes.cend());
    if (!tree.is_object()) throw Error(Error::Kind::notAnObject);
    return tree;
}

QByteArray readFileBytes(const QString& path) {
    ConfigurationFileBytes read = ConfigurationFileBytes::read(path);
    if (read.errorNumber != 0) throw FileError(FileError::Operation::read, read.errorNumber, path);
    return std::move(read.bytes);
}

nlohmann::json merged(nlohmann::json tree, const MCPServer& server) {
    const std::string name = claudeConfigUtf8(serverName);
    auto servers = tree.find("mcpServers");
    if (servers != tree.end() && servers->is_object()) {
        (*servers)[name] = server.toJson();
    } else {
        tree["mcpServers"] = nlohmann::json{{name, server.toJson()}};
    }
    return tree;
}

QByteArray encode(const nlohmann::json& tree) {
    // nlohmann::json keeps object members in key order and never escapes "/".
    return QByteArray::fromStdString(tree.dump(2) + "\n");
}

void writeFile(const nlohmann::json& tree, const QString& path) {
    claudeConfigDebug(QStringLiteral("Creating the configuration directory if needed"));
    const QString folder = QFileInfo(path).absolutePath();
    errno = 0;
    if (!QDir().mkpath(folder)) {
        throw FileError(FileError::Operation::createFolder, errno != 0 ? errno : EIO, path);
    }
    claudeConfigDebug(QStringLiteral("Encoding and writing configuration"));
    const QByteArray bytes = encode(tree);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw FileError(FileError::Operation::write, claudeConfigErrnoOf(file.error()), path);
    }
    AppLogger::info(QStringLiteral("Successfully saved the Claude Desktop configuration"), AppLogger::Category::mcp);
}

void saveBookmark(Settings& settings, const QString& path) {
    claudeConfigDebug(QStringLiteral("Creating security-scoped configuration bookmark"));
    settings.setData(bookmarkKey, ConfigurationFileBookmark::create(path));
    claudeConfigDebug(QStringLiteral("Successfully saved security-scoped bookmark"));
}

std::optional<QString> resolveBookmark(const Settings& settings) {
    claudeConfigDebug(QStringLiteral("Attempting to get security-scoped config URL"));
    const std::optional<QByteArray> data = settings.dataValue(bookmarkKey);
    if (!data) {
        claudeConfigDebug(QStringLiteral("No bookmark data found in UserDefaults"));
        return std::nullopt;
    }
    const ConfigurationFileBookmark::Resolved resolved = ConfigurationFileBookmark::resolve(*data);
    if (resolved.isStale) claudeConfigDebug(QStringLiteral("Bookmark data is stale but the configuration was resolved"));
    claudeConfigDebug(QStringLiteral("Successfully retrieved security-scoped configuration"));
    return resolved.path;
}

std::optional<QByteArray> readConfiguration(const Settings& settings, const QString& defaultPath) {
    std::optional<QString> bookmarked;
    try {
        bookmarked = resolveBookmark(settings);
    } catch (const std::exception&) {
        // An unreadable bookmark leaves the default file.
    }
    if (bookmarked && QFileInfo::exists(*bookmarked)) {
        try {
            return readFileBytes(*bookmarked);
        } catch (const FileError&) {
            claudeConfigDebug(QStringLiteral("Failed to read data from security-scoped configuration"));
        }
    }
    if (QFileInfo::exists(defaultPath)) {
        try {
            return readFileBytes(defaultPath);
        } catch (const FileError&) {
            claudeConfigDebug(QStringLiteral("Failed to read data from default configuration"));
        }
    }
    return std::nullopt;
}

std::optional<QString> configuredCommand(const QByteArray& bytes) {
    const nlohmann::json tree = nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (!tree.is_object()) return std::nullopt;
    const auto servers = tree.find("mcpServers");
    if (servers == tree.end() || !servers->is_object()) return std::nullopt;
    const auto entry = servers->find(claudeConfigUtf8(serverName));
    if (entry == servers->end() || !entry->is_object()) return std::nullopt;
    const auto command = entry->find("command");
    if (command == entry->end() || !command->is_string() || command->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return QString::fromStdString(command->get<std::string>());
}

} // namespace glimmerdeck::assistant::ClaudeDesktop
