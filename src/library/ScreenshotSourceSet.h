#pragma once

#include "core/OrderedSet.h"
#include "library/ScreenshotSource.h"

namespace glimmerdeck::library {

struct ScreenshotSourceIdentity {
    const ScreenshotSource& operator()(const ScreenshotSource& source) const { return source; }
};

// Ordered sets of screenshots, unique by the equality of ScreenshotSource (Photos items by local
// identifier, files by all their fields).
using ScreenshotSourceSet = OrderedSet<ScreenshotSource, ScreenshotSourceIdentity>;

} // namespace glimmerdeck::library
