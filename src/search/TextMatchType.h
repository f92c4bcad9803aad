#pragma once

#include <optional>

namespace glimmerdeck::search {

// The class of a lexical match of a query against one asset. The raw values give the strength order
// (noMatch < fuzzy < prefix < partial < exact), which the built-in comparisons of the scoped enum
// follow; the declaration order does not.
enum class TextMatchType : int {
    exact = 4,
    fuzzy = 1,
    noMatch = 0,
    partial = 3,
    prefix = 2,
};

// 0 to 4; nothing for any other number.
std::optional<TextMatchType> textMatchTypeFromRawValue(int rawValue);

inline bool isMatch(TextMatchType type) { return type != TextMatchType::noMatch; }

} // namespace glimmerdeck::search
