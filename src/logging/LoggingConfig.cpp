/*
 * Decides which messages are logged and where, and keeps those settings in a JSON record. The
 * first call that needs the settings loads the record, resets it if unreadable, and lays the
 * environment variables over it; later calls work on the copy in memory under the mutex. Setting
 * the path writes the record back. A separate thread runs the timer that deletes old support logs.
 * Failures here go straight to standard error, because the logger itself depends on this code.
 */
#include "logging/LoggingConfig.h"

#include "core/AsyncKit.h"
#include "core/Settings.h"
#include "logging/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>

namespace glimmerdeck::LoggingConfig {

namespace {

// These keys are part of the stored format. Renaming one of the first three makes existing records
// fail to decode and reset to defaults; renaming the last silently drops the stored path.
const QString kIsEnabled = QStringLiteral("isEnabled");
const QString kMinimumLevel = QStringLiteral("minimumLevel");
const QString kEnabledCategories = QStringLiteral("enabledCategories");
const QString kLogFilePath = QStringLiteral("logFilePath");

std::optional<QString> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return QString::fromLocal8Bit(value);
}

QString normalized(QStringView text) { return text.trimmed().toString().toLower(); }

// Parameters are taken by value because the coroutine outlives the call that starts it. It sleeps
// before the first prune, and ends when cancelling the token makes the sleep throw
// CancellationError.
QCoro::Task<> runUpkeepTimer(std::shared_ptr<Clock> clock, Nanoseconds interval, CancellationToken token,
                             std::function<void()> prune) {
    try {
        for (;;) {
            co_await clock->sleep(interval, token);
            prune();
        }
    } catch (const CancellationError&) {
    }
}

} // namespace

QString rawValue(Category category) {
    switch (category) {
    case Category::appLifecycle: return QStringLiteral("appLifecycle");
    case Category::library: return QStringLiteral("library");
    case Category::mcp: return QStringLiteral("mcp");
    case Category::searchIndexing: return QStringLiteral("searchIndexing");
    }
    return {};
}

std::optional<Category> categoryFromRawValue(QStringView raw) {
    for (auto category : allCategories) {
        if (raw == rawValue(category)) return category;
    }
    return std::nullopt;
}

std::optional<LogLevel> logLevelFromRawValue(qint64 raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<LogLevel>(raw);
}

QByteArray encodeSettings(const Settings& settings) {
    QJsonArray categories;
    // Walks allCategories rather than the set, whose iteration order is not fixed, so equal
    // settings give equal bytes: library comes before mcp however they were inserted.
    for (auto category : allCategories) {
        if (settings.enabledCategories.contains(category)) categories.append(rawValue(category));
    }
    QJsonObject object{{kIsEnabled, settings.isEnabled},
                       {kMinimumLevel, rawValue(settings.minimumLevel)},
                       {kEnabledCategories, categories}};
    if (settings.logFilePath) object.insert(kLogFilePath, *settings.logFilePath);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Checks field by field and gives up at the first bad one, so the caller gets either complete
// settings or an error text, never a half-read record. Unknown extra keys are ignored.
DecodedSettings decodeSettings(const QByteArray& data) {
    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return {std::nullopt, QStringLiteral("the data is not valid JSON (%1)").arg(parseError.errorString())};
    }
    if (!doc.isObject()) return {std::nullopt, QStringLiteral("the data is not a JSON object")};
    const auto object = doc.object();
    Settings settings;

    const auto enabled = object.value(kIsEnabled);
    if (!enabled.isBool()) return {std::nullopt, QStringLiteral("\"isEnabled\" is missing or not a boolean")};
    settings.isEnabled = enabled.toBool();

    const auto level = object.value(kMinimumLevel);
    // JSON numbers arrive as doubles. 2 passes as info; 2.5 fails the trunc test, and a missing
    // value or a string fails isDouble.
    const double levelNumber = level.toDouble(-1);
    const auto parsedLevel = level.isDouble() && std::trunc(levelNumber) == levelNumber
                                 ? logLevelFromRawValue(static_cast<qint64>(levelNumber))
                                 : std::nullopt;
    if (!parsedLevel) return {std::nullopt, QStringLiteral("\"minimumLevel\" is missing or not a level from 0 to 3")};
    settings.minimumLevel = *parsedLevel;

    const auto categories = object.value(kEnabledCategories);
    if (!categories.isArray()) {
        return {std::nullopt, QStringLiteral("\"enabledCategories\" is missing or not an array")};
    }
    // A new Settings has every category enabled, so the set is emptied before the stored ones go
    // in. An empty array is valid and leaves no category; repeated names collapse into one.
    settings.enabledCategories.clear();
    for (const auto& item : categories.toArray()) {
        const auto category = item.isString() ? categoryFromRawValue(item.toString()) : std::nullopt;
        if (!category) return {std::nullopt, QStringLiteral("\"enabledCategories\" holds an unknown category")};
        settings.enabledCategories.insert(*category);
    }

    const auto path = object.value(kLogFilePath);
    if (path.isString()) settings.logFilePath = path.toString();
    else if (!path.isUndefined() && !path.isNull()) {
        return {std::nullopt, QStringLiteral("\"logFilePath\" is not a string")};
    }
    return {settings, {}};
}

// Ignores case and surrounding spaces, so " Yes " gives true. Nullopt means the text was not
// understood, which differs from false: applyEnvironmentOverrides then leaves the setting alone.
std::optional<bool> parseBoolean(QStringView text) {
    const QString value = normalized(text);
    for (const char* word : {"1", "true", "yes", "y", "on"}) {
        if (value == QLatin1String(word)) return true;
    }
    for (const char* word : {"0", "false", "no", "n", "off"}) {
        if (value == QLatin1String(word)) return false;
    }
    return std::nullopt;
}

std::optional<LogLevel> parseLevel(QStringView text) {
    const QString value = normalized(text);
    if (value == QLatin1String("error")) return LogLevel::error;
    if (value == QLatin1String("warning") || value == QLatin1String("warn")) return LogLevel::warning;
    if (value == QLatin1String("info")) return LogLevel::info;
    if (value == QLatin1String("debug")) return LogLevel::debug;
    return std::nullopt;
}

std::optional<Category> parseCategory(QStringView text) {
    const QString value = normalized(text);
    if (value == QLatin1String("applifecycle")) return Category::appLifecycle;
    if (value == QLatin1String("library")) return Category::library;
    if (value == QLatin1String("mcp")) return Category::mcp;
    if (value == QLatin1String("searchindexing")) return Category::searchIndexing;
    return std::nullopt;
}

void writeDiagnostic(const QString& message) {
    const QByteArray line = (QStringLiteral("LoggingConfig: ") + message + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

Environment Environment::fromProcess() {
    return {environmentValue("GLIMMERDECK_LOG_ENABLED"), environmentValue("GLIMMERDECK_LOG_LEVEL"),
            environmentValue("GLIMMERDECK_LOG_CATEGORIES"), environmentValue("GLIMMERDECK_LOG_FILE")};
}

Settings applyEnvironmentOverrides(Settings settings, const Environment& environment) {
    if (environment.enabled) {
        if (auto value = parseBoolean(*environment.enabled)) settings.isEnabled = *value;
    }
    if (environment.level) {
        if (auto value = parseLevel(*environment.level)) settings.minimumLevel = *value;
    }
    if (environment.categories) {
        // Unknown names are skipped, and the list replaces the set only if something was
        // recognised: "mcp, foo" gives just mcp, while "foo" or an empty value keeps the previous
        // set.
        QSet<Category> recognised;
        for (const auto& item : environment.categories->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (auto category = parseCategory(item)) recognised.insert(*category);
        }
        if (!recognised.isEmpty()) settings.enabledCategories = recognised;
    }
    if (environment.file && !environment.file->isEmpty()) settings.logFilePath = *environment.file;
    return settings;
}

Configuration::Configuration(std::shared_ptr<glimmerdeck::Settings> defaults, Environment environment,
                             std::shared_ptr<FileUtils> fileUtils, std::shared_ptr<Clock> clock)
    : m_defaults(std::move(defaults)), m_environment(std::move(environment)), m_fileUtils(std::move(fileUtils)),
      m_clock(std::move(clock)) {}

Configuration::~Configuration() {
    // The thread is moved out under the lock but destroyed after its release, so a task finishing
    // there cannot be blocked by a mutex held here. It must stop before the members go, because
    // its tasks use this object.
    std::unique_ptr<ActorThread> thread;
    {
        std::lock_guard lock(m_mutex);
        if (m_upkeepTimer) m_upkeepTimer->cancel();
        m_upkeepTimer.reset();
        thread = std::move(m_upkeepThread);
    }
    thread.reset(); // runs the cancelled timer's last step, then stops
}

Configuration& Configuration::shared() {
    // Never destroyed: logging may go on while other statics are torn down.
    static Configuration* instance = new Configuration(std::make_shared<glimmerdeck::Settings>(),
                                                       Environment::fromProcess(), FileUtils::sharedPointer(),
                                                       Clock::system());
    return *instance;
}

void Configuration::ensureLoaded() {
    // Concurrent first callers wait here until one load finishes. Nothing called from loadSettings
    // may call ensureLoaded, as re-entering the same once_flag deadlocks.
    std::call_once(m_loadOnce, [this] {
        Settings loaded = loadSettings();
        std::lock_guard lock(m_mutex);
        m_settings = std::move(loaded);
    });
}

// A missing or unreadable record is also replaced by the defaults in storage, so that the next
// start finds one it can decode.
Settings Configuration::loadSettings() {
    Settings base = Settings::defaults();
    const auto stored = m_defaults->dataValue(kSettingsKey);
    if (!stored) {
        persistSettings(base.minimumLevel, base.enabledCategories, base.logFilePath);
    } else {
        const auto decoded = decodeSettings(*stored);
        if (!decoded.settings) {
            writeDiagnostic(QStringLiteral("failed to decode persisted settings, resetting to defaults: ") +
                            decoded.error);
            persistSettings(base.minimumLevel, base.enabledCategories, base.logFilePath);
        } else {
            base = *decoded.settings;
            // Persisting stores isEnabled as false: an enabled record never survives a load.
            if (base.isEnabled) persistSettings(base.minimumLevel, base.enabledCategories, base.logFilePath);
        }
    }
    // The stored flag is dropped on every load, which leaves GLIMMERDECK_LOG_ENABLED to turn on
    // info and debug messages for a run. The overrides come last so that they win over the record.
    base.isEnabled = false;
    return applyEnvironmentOverrides(std::move(base), m_environment);
}

// Must not lock m_mutex: setLogFilePath calls it with the mutex held, and std::mutex is not
// recursive.
void Configuration::persistSettings(LogLevel minimumLevel, const QSet<Category>& categories,
                                    const std::optional<QString>& path) {
    const Settings record{false, minimumLevel, categories, path};
    const QByteArray data = encodeSettings(record);
    if (data.isEmpty()) {
        writeDiagnostic(QStringLiteral("failed to encode settings for persistence"));
        return;
    }
    m_defaults->setData(kSettingsKey, data);
    m_defaults->sync();
}

bool Configuration::shouldLog(LogLevel level, Category category) {
    // Errors and warnings pass whatever the settings say, and without loading them.
    if (level == LogLevel::error || level == LogLevel::warning) return true;
    ensureLoaded();
    bool enabled;
    LogLevel minimum;
    bool inCategories;
    {
        std::lock_guard lock(m_mutex);
        enabled = m_settings.isEnabled;
        minimum = m_settings.minimumLevel;
        inCategories = m_settings.enabledCategories.contains(category);
    }
    // A higher raw value is more verbose. With minimum info (2), info gives 2 >= 2 and passes,
    // while debug gives 2 >= 3 and is dropped.
    return enabled && inCategories && rawValue(minimum) >= rawValue(level);
}

std::optional<QString> Configuration::currentLogFilePath() {
    ensureLoaded();
    std::lock_guard lock(m_mutex);
    if (!m_settings.logFilePath || m_settings.logFilePath->isEmpty()) return std::nullopt;
    return m_settings.logFilePath;
}

void Configuration::setLogFilePath(const QString& path) {
    ensureLoaded();
    std::lock_guard lock(m_mutex);
    m_settings.logFilePath = path;
    persistSettings(m_settings.minimumLevel, m_settings.enabledCategories, m_settings.logFilePath);
}

Settings Configuration::currentSettings() {
    ensureLoaded();
    std::lock_guard lock(m_mutex);
    return m_settings;
}

void Configuration::pruneSupportLogs(int retentionDays) {
    const QDir folder(m_fileUtils->logsDirectory());
    if (!folder.exists()) return;
    // With 7 days at 10:00 on 15 March, the cutoff is 10:00 on 8 March, local time. A file
    // modified exactly then is kept, as is one whose time cannot be read.
    const QDateTime cutoff = m_clock->wallNow().toLocalTime().addDays(-retentionDays);
    const auto entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const auto& entry : entries) {
        if (!FileUtils::isSupportLogFileName(entry.fileName())) continue;
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid()) continue;
        if (modified < cutoff) QFile::remove(entry.absoluteFilePath());
    }
}

void Configuration::scheduleSupportLogUpkeep(int retentionDays, int intervalHours) {
    std::lock_guard lock(m_mutex);
    // Cancelling ends the earlier loop, so repeated calls do not pile up timers; the thread itself
    // is reused.
    if (m_upkeepTimer) m_upkeepTimer->cancel();
    m_upkeepTimer.emplace();
    if (!m_upkeepThread) m_upkeepThread = std::make_unique<ActorThread>(QStringLiteral("glimmerdeck.logging.upkeep"));
    const Nanoseconds interval = std::chrono::hours(intervalHours);
    // The coroutine starts on the upkeep thread, not here. It holds this call's own token, so the
    // next call can cancel just this loop. Capturing this is valid because the destructor stops
    // the thread first.
    m_upkeepThread->executor().post([this, clock = m_clock, interval, token = m_upkeepTimer->token(), retentionDays] {
        runUpkeepTimer(clock, interval, token, [this, retentionDays] { pruneSupportLogs(retentionDays); });
    });
}

void Configuration::drainUpkeep() {
    std::optional<Executor> executor;
    {
        std::lock_guard lock(m_mutex);
        if (m_upkeepThread) executor = m_upkeepThread->executor();
    }
    // On the upkeep thread itself, waiting would block the very task that has to run, so the call
    // returns at once. It does the same when no timer was ever scheduled.
    if (!executor || executor->isCurrent()) return;
    std::mutex doneMutex;
    std::condition_variable doneCondition;
    bool done = false;
    executor->post([&] {
        std::lock_guard lock(doneMutex);
        done = true;
        // Notifying under the lock keeps the waiter from returning, and destroying these locals,
        // before notify_one is done.
        doneCondition.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneCondition.wait(lock, [&] { return done; });
}

// These act on the shared instance, so the first use creates it and reads the environment.
bool shouldLog(LogLevel level, Category category) { return Configuration::shared().shouldLog(level, category); }
std::optional<QString> currentLogFilePath() { return Configuration::shared().currentLogFilePath(); }
void setLogFilePath(const QString& path) { Configuration::shared().setLogFilePath(path); }
bool fileLoggingRequestedByEnvironment() { return Configuration::shared().fileLoggingRequestedByEnvironment(); }
void pruneSupportLogs(int retentionDays) { Configuration::shared().pruneSupportLogs(retentionDays); }
void scheduleSupportLogUpkeep(int retentionDays, int intervalHours) {
    Configuration::shared().scheduleSupportLogUpkeep(retentionDays, intervalHours);
}

} // namespace glimmerdeck::LoggingConfig
