/*
 * Checks the range before the cast, so -1 and 5 give nothing.
 */
#include "search/TextMatchType.h"

namespace glimmerdeck::search {

std::optional<TextMatchType> textMatchTypeFromRawValue(int rawValue) {
    if (rawValue < 0 || rawValue > 4) return std::nullopt;
    return static_cast<TextMatchType>(rawValue);
}

} // namespace glimmerdeck::search
