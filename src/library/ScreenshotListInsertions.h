#pragma once

#include "library/ScreenshotSourceSet.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace glimmerdeck::library {

// Up to this many screenshots put into a list are followed from the change rather than the whole list.
inline constexpr std::size_t fewInsertions = 64;

// Where the elements of `after` that `before` lacks stand, ascending, when `after` is `before` with at
// most `most` elements put in and none taken out or moved; nothing otherwise. One pass comparing
// elements, no hashing: elements are unique by value in each list, so matching each equal element in
// turn finds them.
std::optional<std::vector<std::size_t>> insertionsBetween(const ScreenshotSourceSet& before,
                                                          const ScreenshotSourceSet& after,
                                                          std::size_t most = fewInsertions);

} // namespace glimmerdeck::library
