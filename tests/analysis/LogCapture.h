#pragma once

#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "logging/AppLogger.h"
#include "logging/AsyncLogFileWriter.h"
#include "logging/FileUtils.h"
#include "support/RecordingSystemLog.h"

#include <QStringList>

#include <memory>

namespace glimmerdeck::test {

// Routes the shared AppLogger, with debug messages enabled, into memory for one test.
class LogCapture {
public:
    explicit LogCapture(const QString& root) {
        auto clock = std::make_shared<VirtualClock>();
        auto fileUtils = std::make_shared<FileUtils>(AppPaths::underRoot(root), clock);
        m_config = std::make_unique<LoggingConfig::Configuration>(
            std::make_shared<Settings>(root + QStringLiteral("/log-defaults.ini")),
            LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}}, fileUtils, clock);
        m_writer = std::make_unique<LoggingConfig::AsyncLogFileWriter>(
            LoggingConfig::AsyncLogFileWriter::kSharedMaxLogFileSize, clock);
        m_logger = std::make_shared<AppLogger::Logger>(*m_config, *m_writer, m_log, clock);
        AppLogger::setSharedLogger(m_logger);
    }
    ~LogCapture() { AppLogger::setSharedLogger(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Messages (as redacted for the log) of one platform-log type that start with `prefix`.
    QStringList messages(SystemLogType type, const QString& prefix = {}) const {
        QStringList out;
        for (const auto& entry : m_log->entries())
            if (entry.type == type && entry.message.startsWith(prefix)) out << entry.message;
        return out;
    }

private:
    std::shared_ptr<RecordingSystemLog> m_log = std::make_shared<RecordingSystemLog>();
    std::unique_ptr<LoggingConfig::Configuration> m_config;
    std::unique_ptr<LoggingConfig::AsyncLogFileWriter> m_writer;
    std::shared_ptr<AppLogger::Logger> m_logger;
};

} // namespace glimmerdeck::test
