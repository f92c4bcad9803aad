/*
 * Filters each message, redacts it once and hands the same cleaned text to the platform log, the
 * log file queue and the crash reporter. The free functions turn a std::source_location into file
 * and line and forward to the Logger in an atomic override slot, or to a lazily built default when
 * the slot is empty. The caller holds a shared_ptr for the length of its call, so the slot can be
 * changed while other threads are logging.
 */
#include "logging/AppLogger.h"

#include "logging/AsyncLogFileWriter.h"
#include "logging/LogPrivacyRedactor.h"

#include <atomic>

namespace glimmerdeck::AppLogger {

namespace {

// Warnings share the error type, so the type alone does not separate them in the platform log;
// fileLabel keeps them apart in the file. A value outside the enumerators counts as an error in
// both functions.
SystemLogType systemLogType(LogLevel level) {
    switch (level) {
    case LogLevel::error:
    case LogLevel::warning: return SystemLogType::error;
    case LogLevel::info: return SystemLogType::info;
    case LogLevel::debug: return SystemLogType::debug;
    }
    return SystemLogType::error;
}

QLatin1String fileLabel(LogLevel level) {
    switch (level) {
    case LogLevel::error: return QLatin1String("ERROR");
    case LogLevel::warning: return QLatin1String("WARNING");
    case LogLevel::info: return QLatin1String("INFO");
    case LogLevel::debug: return QLatin1String("DEBUG");
    }
    return QLatin1String("ERROR");
}

std::shared_ptr<Logger> makeDefaultLogger() {
    return std::make_shared<Logger>(LoggingConfig::Configuration::shared(), LoggingConfig::AsyncLogFileWriter::shared(),
                                    SystemLog::live(), Clock::system());
}

// The slot is allocated once and not deleted, so code that logs during static destruction still
// finds it valid.
std::atomic<std::shared_ptr<Logger>>& overrideSlot() {
    static auto* slot = new std::atomic<std::shared_ptr<Logger>>();
    return *slot;
}

// An override is kept alive by the caller's `hold`, which must outlive the returned reference. For
// the default logger `hold` stays null, and sharedLogger relies on that to tell the two cases
// apart.
Logger& current(std::shared_ptr<Logger>& hold) {
    hold = overrideSlot().load(std::memory_order_acquire);
    if (hold) return *hold;
    static auto* defaultLogger = new std::shared_ptr<Logger>(makeDefaultLogger());
    return **defaultLogger;
}

QString locationFile(const std::source_location& location) { return QString::fromUtf8(location.file_name()); }
int locationLine(const std::source_location& location) { return static_cast<int>(location.line()); }

} // namespace

Logger::Logger(LoggingConfig::Configuration& configuration, LoggingConfig::AsyncLogFileWriter& writer,
               std::shared_ptr<SystemLog> systemLog, std::shared_ptr<Clock> clock)
    : m_configuration(configuration), m_writer(writer), m_systemLog(std::move(systemLog)), m_clock(std::move(clock)) {}

const QString& Logger::subsystem() {
    static const QString name = QStringLiteral("com.qvx.glimmerdeck");
    return name;
}

// Expects a message that is already redacted. An error from "src/a/B.cpp" at 12 ends in "
// [B.cpp:12]", while info and debug lines end with the message.
QString Logger::fileLine(const QDateTime& time, LogLevel level, Category category, const QString& redactedMessage,
                         const QString& sourceFileId, int line) {
    QString text = QLatin1Char('[') + time.toUTC().toString(Qt::ISODateWithMs) + QStringLiteral("] [") +
                   fileLabel(level) + QStringLiteral("] [") + LoggingConfig::rawValue(category) +
                   QStringLiteral("] ") + redactedMessage;
    if (level == LogLevel::error || level == LogLevel::warning) {
        text += QStringLiteral(" [") + sourceFileName(sourceFileId) + QLatin1Char(':') + QString::number(line) +
                QLatin1Char(']');
    }
    return text;
}

void Logger::setCrashReporter(std::shared_ptr<CrashReporter> reporter) {
    std::lock_guard lock(m_reporterMutex);
    m_reporter = std::move(reporter);
}

void Logger::log(LogLevel level, const QString& message, Category category, bool reportToCrashReporting,
                 const std::optional<SentryIssueGroup>& issueGroup, const QString& sourceFileId, int line) {
    // Filtering comes first, so a dropped message costs no redaction and reaches no sink.
    if (!m_configuration.shouldLog(level, category)) return;
    const QString redacted = LogPrivacyRedactor::redact(message);

    const SystemLogType type = systemLogType(level);
    if (m_systemLog->isEnabled(type)) {
        m_systemLog->write({subsystem(), LoggingConfig::rawValue(category), type, redacted, false, sourceFileId, line});
    }

    // Once past the filter, an error goes to the file whatever the environment says; the other
    // levels need the environment's request.
    const bool writeFileLine = level == LogLevel::error || (m_configuration.fileLoggingRequestedByEnvironment() &&
                                                            m_configuration.shouldLog(level, category));
    if (writeFileLine) {
        const QString text = fileLine(m_clock->wallNow(), level, category, redacted, sourceFileId, line);
        if (const auto path = m_configuration.currentLogFilePath()) m_writer.enqueue(text, *path);
    }

    if (level == LogLevel::error && reportToCrashReporting) {
        // The reporter is copied under the lock and called outside it. A reporter that logs an
        // error or calls setCrashReporter would otherwise lock the same non-recursive mutex again,
        // and the copy keeps it alive if it is replaced during the call.
        std::shared_ptr<CrashReporter> reporter;
        {
            std::lock_guard lock(m_reporterMutex);
            reporter = m_reporter;
        }
        if (reporter) reporter->captureError(redacted, category, issueGroup, sourceFileName(sourceFileId), line);
    }
}

// An override is returned with shared ownership. The pointer to the default has a use_count of 0
// but still tests as non-null.
std::shared_ptr<Logger> sharedLogger() {
    std::shared_ptr<Logger> hold;
    Logger& logger = current(hold);
    if (hold) return hold;
    // The default logger is never destroyed; hand out a non-owning pointer to it.
    return std::shared_ptr<Logger>(std::shared_ptr<Logger>(), &logger);
}

// The release store pairs with the acquire load in current(). Calls already running finish on the
// logger they hold.
void setSharedLogger(std::shared_ptr<Logger> logger) { overrideSlot().store(std::move(logger), std::memory_order_release); }

// Sets the reporter on the logger that is current now. A logger installed later does not inherit
// it, so install the logger first.
void setCrashReporter(std::shared_ptr<CrashReporter> reporter) {
    std::shared_ptr<Logger> hold;
    current(hold).setCrashReporter(std::move(reporter));
}

void log(LogLevel level, const QString& message, Category category, bool reportToCrashReporting,
         std::optional<SentryIssueGroup> issueGroup, std::source_location location) {
    std::shared_ptr<Logger> hold;
    current(hold).log(level, message, category, reportToCrashReporting, issueGroup, locationFile(location),
                      locationLine(location));
}

// The wrappers pass `location` on; leaving it out would record the wrapper's own position. The
// `true` has no effect below error level, because Logger::log reports errors only.
void debug(const QString& message, Category category, std::source_location location) {
    log(LogLevel::debug, message, category, true, std::nullopt, location);
}

void info(const QString& message, Category category, std::source_location location) {
    log(LogLevel::info, message, category, true, std::nullopt, location);
}

void warning(const QString& message, Category category, std::source_location location) {
    log(LogLevel::warning, message, category, true, std::nullopt, location);
}

// "src/a/B.cpp" gives "B.cpp"; text without a slash comes back whole.
QString sourceFileName(const QString& sourceFileId) {
    return sourceFileId.section(QLatin1Char('/'), -1);
}

} // namespace glimmerdeck::AppLogger
