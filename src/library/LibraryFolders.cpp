/*
 * Returns the support folder path as the shared FileUtils instance reports it.
 */
#include "library/LibraryFolders.h"

#include "logging/FileUtils.h"

namespace glimmerdeck::library {

QString applicationSupportDirectory() { return FileUtils::shared().applicationSupportDirectory(); }

} // namespace glimmerdeck::library
