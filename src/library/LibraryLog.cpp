/*
 * Forwards the library's log lines to AppLogger under a single category, translating this module's
 * level into the matching logger call. Only the error case passes reportToCrashReporting on; at
 * the other levels the flag has no effect.
 */
#include "library/LibraryLog.h"

#include "logging/AppLogger.h"

namespace glimmerdeck::library {

void logAppLifecycle(LogLevel level, const QString& message, bool reportToCrashReporting, std::source_location location) {
    const auto category = LoggingConfig::Category::appLifecycle;
    switch (level) {
    case LogLevel::error:
        AppLogger::log(LoggingConfig::LogLevel::error, message, category, reportToCrashReporting, std::nullopt, location);
        return;
    case LogLevel::warning: AppLogger::warning(message, category, location); return;
    case LogLevel::info: AppLogger::info(message, category, location); return;
    case LogLevel::debug: AppLogger::debug(message, category, location); return;
    }
}

} // namespace glimmerdeck::library
