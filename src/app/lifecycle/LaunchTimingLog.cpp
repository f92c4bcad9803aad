/*
 * Supplies a launch timing writer that formats each record as a line for the app log.
 */
#include "app/lifecycle/LaunchTimingLog.h"

#include "logging/AppLogger.h"

namespace glimmerdeck::app {

LaunchTiming::Writer launchTimingLogWriter() {
    return [](const LaunchTiming::Record& record) {
        AppLogger::info(LaunchTiming::line(record), AppLogger::Category::appLifecycle);
    };
}

} // namespace glimmerdeck::app
