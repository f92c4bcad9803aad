#pragma once

#include <QString>

#include <source_location>

namespace glimmerdeck::library {

// The library's few log lines, all in the appLifecycle category of the app logger.
enum class LogLevel { error, warning, info, debug };

void logAppLifecycle(LogLevel level, const QString& message, bool reportToCrashReporting = false,
                     std::source_location location = std::source_location::current());

} // namespace glimmerdeck::library
