#pragma once

#include <QString>

namespace glimmerdeck {

// The processors' single logging entry: every line goes through here so it can be routed into the
// app's logger in one place.
enum class ProcessorLogLevel { debug, info, warning, error };
void processorLog(ProcessorLogLevel level, const QString& message);

} // namespace glimmerdeck
