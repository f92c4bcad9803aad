#pragma once

#include <string_view>

namespace glimmerdeck::bridge {

// Writes all of `bytes` to a blocking descriptor, repeating after an interruption or a short write.
// Returns 0, or the errno of the write that failed.
int writeAll(int descriptor, std::string_view bytes);

} // namespace glimmerdeck::bridge
