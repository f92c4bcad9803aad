#pragma once

#include "logging/AppLogger.h"

#include <QString>

#include <source_location>

// The main window scene's log lines, all in the app-lifecycle category; each keeps its caller's place.
namespace glimmerdeck::ui::sceneLog {

inline void debug(const QString& message, std::source_location location = std::source_location::current()) {
    AppLogger::debug(message, AppLogger::Category::appLifecycle, location);
}
inline void info(const QString& message, std::source_location location = std::source_location::current()) {
    AppLogger::info(message, AppLogger::Category::appLifecycle, location);
}
inline void warning(const QString& message, std::source_location location = std::source_location::current()) {
    AppLogger::warning(message, AppLogger::Category::appLifecycle, location);
}
// An error that also goes to crash reporting.
inline void reportedError(const QString& message, std::source_location location = std::source_location::current()) {
    AppLogger::log(AppLogger::LogLevel::error, message, AppLogger::Category::appLifecycle, true, std::nullopt, location);
}

} // namespace glimmerdeck::ui::sceneLog
