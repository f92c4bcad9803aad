#pragma once

#include "logging/KitLogLevel.h"
#include "logging/LoggingConfig.h"

#include <functional>

namespace glimmerdeck::AppShell {

// Sets the kit logger's handler; the app passes KitLogger::setHandler (the kit sits above logging).
using KitHandlerInstaller = std::function<void(KitLogHandler)>;

// Runs early in launch, before crash reporting starts: points the log file at today's support log,
// installs the facade handler (once per process), installs the kit handler, prunes support logs
// older than 7 days and starts the 12-hour upkeep timer.
void bootstrapLogging(const KitHandlerInstaller& installKitHandler);
void bootstrapLogging(LoggingConfig::Configuration& configuration, const KitHandlerInstaller& installKitHandler);

// Kit messages into AppLogger, always in searchIndexing; kit errors are reported to crash reporting.
void kitLogHandler(KitLogLevel level, const QString& message);

} // namespace glimmerdeck::AppShell
