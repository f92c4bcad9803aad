#pragma once

#include "library/ScreenshotSourceSet.h"
#include "sources/AssistantLibraryCoverage.h"

namespace glimmerdeck::sources {

// Every loaded screenshot, newest first, with the coverage of exactly these.
struct LibrarySnapshot {
    library::ScreenshotSourceSet assets;
    AssistantLibraryCoverage coverage;
};

} // namespace glimmerdeck::sources
