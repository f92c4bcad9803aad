#pragma once

#include "library/ScreenshotSourceSet.h"

#include <initializer_list>

namespace glimmerdeck::sources::rigs {

// The screenshots as an ordered set, in the order given.
inline library::ScreenshotSourceSet sourceSet(std::initializer_list<library::ScreenshotSource> sources) {
    library::ScreenshotSourceSet set;
    for (const auto& source : sources) set.append(source);
    return set;
}

} // namespace glimmerdeck::sources::rigs
