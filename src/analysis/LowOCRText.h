#pragma once

#include <QString>

#include <optional>

namespace glimmerdeck {

// Whether a screenshot's recognised text says too little to stand for it: absent or blank, or a
// trimmed text of at most 160 characters with fewer than 13 words of two or more characters. Words
// are runs of Unicode letters and digits; characters are grapheme clusters. Such screenshots are
// matched by their pixels and described by the visual-description model instead.
bool isLowOCRText(const std::optional<QString>& text);

} // namespace glimmerdeck
