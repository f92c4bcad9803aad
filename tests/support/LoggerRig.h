#pragma once

#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "logging/AppLogger.h"
#include "logging/AsyncLogFileWriter.h"
#include "logging/FileUtils.h"
#include "support/RecordingSystemLog.h"

#include <QFile>

#include <vector>

namespace glimmerdeck::test {

struct CapturedError {
    QString message;
    LoggingConfig::Category category;
    std::optional<SentryIssueGroup> group;
    QString file;
    int line;
};

class RecordingCrashReporter final : public CrashReporter {
public:
    void captureError(const QString& message, LoggingConfig::Category category,
                      const std::optional<SentryIssueGroup>& group, const QString& file, int line) override {
        std::lock_guard lock(m_mutex);
        captures.push_back({message, category, group, file, line});
    }
    std::vector<CapturedError> captures;

private:
    std::mutex m_mutex;
};

// A logger over its own settings file, environment, folders, file writer, platform log and virtual clock.
class LoggerRig {
public:
    LoggerRig(const QString& root, LoggingConfig::Environment env, bool withLogFile = true,
              QDateTime wallStart = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc()))
        : logFile(root + QStringLiteral("/Logs/test.log")), clock(std::make_shared<VirtualClock>(wallStart)) {
        fileUtils = std::make_shared<FileUtils>(AppPaths::underRoot(root), clock);
        config = std::make_unique<LoggingConfig::Configuration>(
            std::make_shared<Settings>(root + QStringLiteral("/defaults.ini")), std::move(env), fileUtils, clock);
        if (withLogFile) config->setLogFilePath(logFile);
        writer = std::make_unique<LoggingConfig::AsyncLogFileWriter>(
            LoggingConfig::AsyncLogFileWriter::kSharedMaxLogFileSize, clock);
        logger = std::make_shared<AppLogger::Logger>(*config, *writer, systemLog, clock);
        logger->setCrashReporter(reporter);
    }
    QStringList linesOf(const QString& file) {
        writer->flushNowAndWait();
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList fileLines() { return linesOf(logFile); }

    QString logFile;
    std::shared_ptr<VirtualClock> clock;
    std::shared_ptr<RecordingSystemLog> systemLog = std::make_shared<RecordingSystemLog>();
    std::shared_ptr<RecordingCrashReporter> reporter = std::make_shared<RecordingCrashReporter>();
    std::shared_ptr<FileUtils> fileUtils;
    std::unique_ptr<LoggingConfig::Configuration> config;
    std::unique_ptr<LoggingConfig::AsyncLogFileWriter> writer;
    std::shared_ptr<AppLogger::Logger> logger;
};

// Makes `logger` the shared one for the scope.
class SharedLoggerScope {
public:
    explicit SharedLoggerScope(std::shared_ptr<AppLogger::Logger> logger) { AppLogger::setSharedLogger(std::move(logger)); }
    ~SharedLoggerScope() { AppLogger::setSharedLogger(nullptr); }
};

} // namespace glimmerdeck::test
