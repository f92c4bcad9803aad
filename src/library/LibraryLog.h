#pragma once

#include <QString>

namespace glimmerdeck::library {

// The library's few log lines, all in the appLifecycle category. One place, so the messages of the
// store, the hash service and the image routines reach the app logger the same way.
enum class LogLevel { error, warning, info, debug };

void logAppLifecycle(LogLevel level, const QString& message, bool reportToCrashReporting = false);

} // namespace glimmerdeck::library
