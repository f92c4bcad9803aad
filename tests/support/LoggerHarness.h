#pragma once

#include "core/Settings.h"
#include "logging/AppLogger.h"
#include "logging/AsyncLogFileWriter.h"
#include "logging/FileUtils.h"
#include "logging/LoggingConfig.h"
#include "support/RecordingSystemLog.h"

#include <QStringList>

#include <memory>

namespace glimmerdeck::test {

// Points the process's logger at a configuration over the given folders and environment whose
// platform log is recorded in memory; restores the default logger when it goes away.
class LoggerHarness {
public:
    LoggerHarness(const AppPaths& paths, LoggingConfig::Environment environment = {})
        : systemLog(std::make_shared<RecordingSystemLog>()),
          m_configuration(std::make_unique<LoggingConfig::Configuration>(
              std::make_shared<Settings>(paths.configHome() + QStringLiteral("/logging-test.ini")),
              std::move(environment), std::make_shared<FileUtils>(paths), Clock::system())),
          m_writer(std::make_unique<LoggingConfig::AsyncLogFileWriter>()) {
        AppLogger::setSharedLogger(
            std::make_shared<AppLogger::Logger>(*m_configuration, *m_writer, systemLog, Clock::system()));
    }
    ~LoggerHarness() { AppLogger::setSharedLogger(nullptr); }
    LoggerHarness(const LoggerHarness&) = delete;
    LoggerHarness& operator=(const LoggerHarness&) = delete;

    // The messages that reached the platform log, in order.
    QStringList messages() const {
        QStringList out;
        for (const SystemLogEntry& entry : systemLog->entries()) out.append(entry.message);
        return out;
    }

    std::shared_ptr<RecordingSystemLog> systemLog;

private:
    std::unique_ptr<LoggingConfig::Configuration> m_configuration;
    std::unique_ptr<LoggingConfig::AsyncLogFileWriter> m_writer;
};

} // namespace glimmerdeck::test
