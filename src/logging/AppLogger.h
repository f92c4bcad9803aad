#pragma once

#include "core/Clock.h"
#include "logging/CrashReporter.h"
#include "logging/LoggingConfig.h"
#include "logging/SystemLog.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <source_location>

namespace glimmerdeck {

namespace LoggingConfig {
class AsyncLogFileWriter;
}

// The app's single logging entry. A message that passes the level filter is redacted, written to
// the platform log under its category and, for errors (and for every level in runs started with the
// logging environment variables), appended to the log file; errors marked for reporting also reach
// crash reporting.
namespace AppLogger {

using LoggingConfig::Category;
using LoggingConfig::LogLevel;

// One logger over its configuration, file writer, platform log and clock. The process uses the
// shared one through the functions below; tests build their own.
class Logger {
public:
    Logger(LoggingConfig::Configuration& configuration, LoggingConfig::AsyncLogFileWriter& writer,
           std::shared_ptr<SystemLog> systemLog, std::shared_ptr<Clock> clock);

    void log(LogLevel level, const QString& message, Category category, bool reportToCrashReporting,
             const std::optional<SentryIssueGroup>& issueGroup, const QString& sourceFileId, int line);

    // Crash reporting receives the errors marked for reporting from then on; nullptr stops it.
    void setCrashReporter(std::shared_ptr<CrashReporter> reporter);

    // The platform log's subsystem (the app's identifier).
    static const QString& subsystem();
    // "[<ISO 8601 UTC with ms>] [<LABEL>] [<category>] <message>" + " [<file>:<line>]" for errors and warnings.
    static QString fileLine(const QDateTime& time, LogLevel level, Category category, const QString& redactedMessage,
                            const QString& sourceFileId, int line);

private:
    LoggingConfig::Configuration& m_configuration;
    LoggingConfig::AsyncLogFileWriter& m_writer;
    std::shared_ptr<SystemLog> m_systemLog;
    std::shared_ptr<Clock> m_clock;
    std::mutex m_reporterMutex;
    std::shared_ptr<CrashReporter> m_reporter;
};

// The logger behind the functions below: the shared configuration, writer, journald and system clock.
std::shared_ptr<Logger> sharedLogger();
// Replaces the shared logger (the app's composition root, tests); nullptr restores the default.
void setSharedLogger(std::shared_ptr<Logger> logger);
void setCrashReporter(std::shared_ptr<CrashReporter> reporter);

void log(LogLevel level, const QString& message, Category category, bool reportToCrashReporting = true,
         std::optional<SentryIssueGroup> issueGroup = std::nullopt,
         std::source_location location = std::source_location::current());
void debug(const QString& message, Category category, std::source_location location = std::source_location::current());
void info(const QString& message, Category category, std::source_location location = std::source_location::current());
void warning(const QString& message, Category category,
             std::source_location location = std::source_location::current());

// The text after the last "/" of a source-file identifier.
QString sourceFileName(const QString& sourceFileId);

} // namespace AppLogger
} // namespace glimmerdeck
