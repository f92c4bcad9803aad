#pragma once

#include "core/LaunchTiming.h"

namespace glimmerdeck::app {

// Writes launch timing lines to the app log at info level in appLifecycle, so the log settings'
// filter decides whether they appear; the launch switch does not bypass it.
LaunchTiming::Writer launchTimingLogWriter();

} // namespace glimmerdeck::app
