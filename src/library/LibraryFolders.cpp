#include "library/LibraryFolders.h"

#include "core/AppPaths.h"

namespace glimmerdeck::library {

QString applicationSupportDirectory() { return AppPaths::fromEnvironment().dataDir(); }

} // namespace glimmerdeck::library
