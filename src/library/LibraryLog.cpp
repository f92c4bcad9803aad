#include "library/LibraryLog.h"

namespace glimmerdeck::library {

void logAppLifecycle(LogLevel, const QString&, bool) {}

} // namespace glimmerdeck::library
