/*
 * Forwards Photos messages to the app logger under the library category, handing on the caller's
 * source location so that a line points at the code that logged it, not at these wrappers.
 */
#include "sources/PhotosLog.h"

#include "logging/AppLogger.h"

namespace glimmerdeck::sources::PhotosLog {

using LoggingConfig::Category;

void debug(const QString& message, std::source_location location) {
    AppLogger::debug(message, Category::library, location);
}

void warning(const QString& message, std::source_location location) {
    AppLogger::warning(message, Category::library, location);
}

void error(const QString& message, std::source_location location) {
    AppLogger::log(LoggingConfig::LogLevel::error, message, Category::library, true, std::nullopt, location);
}

} // namespace glimmerdeck::sources::PhotosLog
