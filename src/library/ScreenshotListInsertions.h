#pragma once

#include "library/ScreenshotSourceSet.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace glimmerdeck::library {

// Where the elements of `after` that `before` lacks stand, ascending, when `after` is `before` with at
// most `most` elements put in and none taken out or moved; nothing otherwise. One pass comparing
// elements, no hashing: elements are unique by value in each list, so matching each equal element in
// turn finds them.
std::optional<std::vector<std::size_t>> insertionsBetween(const ScreenshotSourceSet& before,
                                                          const ScreenshotSourceSet& after, std::size_t most);

} // namespace glimmerdeck::library
