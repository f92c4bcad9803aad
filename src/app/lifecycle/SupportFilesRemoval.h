#pragma once

#include "core/AppPaths.h"

namespace glimmerdeck::LoggingConfig {
class AsyncLogFileWriter;
class Configuration;
} // namespace glimmerdeck::LoggingConfig

namespace glimmerdeck::app {

// The last step of "Delete All Data…": file logging is switched off and the writer has written every
// line before, then the support log folder and the diagnostics archives staged for e-mail go.
// Archives the user saved elsewhere stay. Answers whether both are gone.
bool removeSupportFiles(LoggingConfig::Configuration& logging, LoggingConfig::AsyncLogFileWriter& writer,
                        const AppPaths& paths);

} // namespace glimmerdeck::app
