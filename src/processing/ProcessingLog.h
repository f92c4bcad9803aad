#pragma once

#include "logging/AppLogger.h"

#include <QString>

#include <source_location>

namespace glimmerdeck::processing::ProcessingLog {

// Processing writes in searchIndexing unless a line belongs to the app's lifecycle. The call site is
// the line's source location.
// "true" or "false", as booleans are written in log lines.
inline QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

inline void debug(const QString& message, std::source_location location = std::source_location::current()) {
    AppLogger::debug(message, AppLogger::Category::searchIndexing, location);
}
inline void info(const QString& message, AppLogger::Category category = AppLogger::Category::searchIndexing,
                 std::source_location location = std::source_location::current()) {
    AppLogger::info(message, category, location);
}
inline void warning(const QString& message, AppLogger::Category category = AppLogger::Category::searchIndexing,
                    std::source_location location = std::source_location::current()) {
    AppLogger::warning(message, category, location);
}
// Also reported to crash reporting.
inline void error(const QString& message, AppLogger::Category category = AppLogger::Category::searchIndexing,
                  std::source_location location = std::source_location::current()) {
    AppLogger::log(AppLogger::LogLevel::error, message, category, true, std::nullopt, location);
}

} // namespace glimmerdeck::processing::ProcessingLog
