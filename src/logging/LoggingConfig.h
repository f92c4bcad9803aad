#pragma once

#include "core/ActorThread.h"
#include "core/CancellationToken.h"
#include "core/Clock.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <mutex>
#include <optional>

namespace glimmerdeck {

class Settings;
class FileUtils;

// The process-wide switchboard of the logger: which messages pass, where the log file is, and the
// persisted settings with their per-run environment overrides.
namespace LoggingConfig {

enum class Category { appLifecycle, library, mcp, searchIndexing };
inline constexpr std::array<Category, 4> allCategories{Category::appLifecycle, Category::library, Category::mcp,
                                                       Category::searchIndexing};
QString rawValue(Category category);
std::optional<Category> categoryFromRawValue(QStringView raw); // exact, case-sensitive
inline size_t qHash(Category category, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(category), seed); }

// Raw values grow with verbosity; declared in this order on purpose.
enum class LogLevel : int { debug = 3, error = 0, info = 2, warning = 1 };
inline constexpr std::array<LogLevel, 4> allLevels{LogLevel::debug, LogLevel::error, LogLevel::info,
                                                   LogLevel::warning};
inline constexpr int rawValue(LogLevel level) { return static_cast<int>(level); }
std::optional<LogLevel> logLevelFromRawValue(qint64 raw); // 0 to 3 only
inline size_t qHash(LogLevel level, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(level), seed); }

struct Settings {
    bool isEnabled = false;
    LogLevel minimumLevel = LogLevel::debug;
    QSet<Category> enabledCategories{allCategories.begin(), allCategories.end()};
    std::optional<QString> logFilePath;

    bool operator==(const Settings&) const = default;
    static Settings defaults() { return {}; }
};

// Stored form: UTF-8 JSON {"isEnabled", "minimumLevel", "enabledCategories", "logFilePath"?}.
QByteArray encodeSettings(const Settings& settings);
// The settings, or the reason they cannot be read (the record is then unusable as a whole).
struct DecodedSettings {
    std::optional<Settings> settings;
    QString error;
};
DecodedSettings decodeSettings(const QByteArray& data);

inline const QString kSettingsKey = QStringLiteral("LoggingConfig.Settings");

std::optional<bool> parseBoolean(QStringView text);
std::optional<LogLevel> parseLevel(QStringView text);
std::optional<Category> parseCategory(QStringView text);

// "LoggingConfig: " + message + "\n" on standard error: the logging system's own failures.
void writeDiagnostic(const QString& message);

// The four variables that may change the settings for one run, as found at start (a variable that
// is set but empty is present).
struct Environment {
    std::optional<QString> enabled;    // GLIMMERDECK_LOG_ENABLED
    std::optional<QString> level;      // GLIMMERDECK_LOG_LEVEL
    std::optional<QString> categories; // GLIMMERDECK_LOG_CATEGORIES
    std::optional<QString> file;       // GLIMMERDECK_LOG_FILE

    static Environment fromProcess();
    // Any of the first three present, whatever its value.
    bool requestsFileLogging() const { return enabled || level || categories; }
};

Settings applyEnvironmentOverrides(Settings settings, const Environment& environment);

// One logging configuration: the shared one serves the process; tests make their own over their own
// user defaults, environment, folders and clock. Any thread may call any operation.
class Configuration {
public:
    Configuration(std::shared_ptr<glimmerdeck::Settings> defaults, Environment environment,
                  std::shared_ptr<FileUtils> fileUtils, std::shared_ptr<Clock> clock);
    ~Configuration();
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // User defaults, the process environment, the shared folders and the system clock.
    static Configuration& shared();

    bool shouldLog(LogLevel level, Category category);
    // The log file path, when one is set and not empty.
    std::optional<QString> currentLogFilePath();
    void setLogFilePath(const QString& path);
    bool fileLoggingRequestedByEnvironment() const { return m_environment.requestsFileLogging(); }
    Settings currentSettings();

    // Removes support log files last modified more than `retentionDays` calendar days ago.
    void pruneSupportLogs(int retentionDays);
    // Replaces the repeating upkeep timer: a prune every `intervalHours`, the first one interval from now.
    void scheduleSupportLogUpkeep(int retentionDays, int intervalHours);
    // Waits until the work already handed to the upkeep thread has run.
    void drainUpkeep();

    FileUtils& fileUtils() const { return *m_fileUtils; }

private:
    void ensureLoaded();
    Settings loadSettings();
    void persistSettings(LogLevel minimumLevel, const QSet<Category>& categories, const std::optional<QString>& path);

    std::shared_ptr<glimmerdeck::Settings> m_defaults;
    const Environment m_environment;
    std::shared_ptr<FileUtils> m_fileUtils;
    std::shared_ptr<Clock> m_clock;

    std::once_flag m_loadOnce;
    std::mutex m_mutex; // guards m_settings and the upkeep timer
    Settings m_settings;
    std::unique_ptr<ActorThread> m_upkeepThread;
    std::optional<CancellationSource> m_upkeepTimer;
};

// The shared configuration's operations.
bool shouldLog(LogLevel level, Category category);
std::optional<QString> currentLogFilePath();
void setLogFilePath(const QString& path);
bool fileLoggingRequestedByEnvironment();
void pruneSupportLogs(int retentionDays);
void scheduleSupportLogUpkeep(int retentionDays, int intervalHours);

} // namespace LoggingConfig
} // namespace glimmerdeck
