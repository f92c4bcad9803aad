#pragma once

#include <QStringView>

#include <optional>

namespace glimmerdeck::assistant {

// A range of UTF-16 offsets [begin, end).
struct TextRange {
    qsizetype begin = 0;
    qsizetype end = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The first occurrence of `needle` in `haystack` that stands as a whole word: on each side the edge
// of the text or a character (grapheme cluster) holding a scalar outside letters, marks and numbers
// (categories L*, M*, N*). A plain, case-sensitive search of code units, so callers lower-case and
// NFC-normalise both texts when they want those equivalences. After an occurrence without its
// boundaries the search resumes at that occurrence's end. Nothing for an empty needle or haystack.
std::optional<TextRange> rangeOfWholeWord(QStringView needle, QStringView haystack);

} // namespace glimmerdeck::assistant
