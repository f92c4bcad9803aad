#pragma once

#include <QStringView>

#include <optional>

namespace glimmerdeck::assistant {

// A span of a text in UTF-16 offsets, [begin, end).
struct TextRange {
    qsizetype begin = 0;
    qsizetype end = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Whether a code point is a letter, a mark or a number (general categories L*, M*, N*).
bool isAlphanumericScalar(char32_t codePoint);

// The first occurrence of `needle` in `haystack` that stands as a whole word: on each side the edge
// of the haystack or a character (grapheme cluster) holding a code point outside letters, marks and
// numbers. Code units are compared exactly, without case folding or locale; callers lower-case both
// sides for a case-insensitive match and pass NFC text so that canonically equivalent spellings meet.
// After an occurrence that fails the test the search resumes at its end. An empty needle or
// haystack has no occurrence. Pure; any thread.
std::optional<TextRange> rangeOfWholeWord(QStringView needle, QStringView haystack);

} // namespace glimmerdeck::assistant
