/*
 * Finds a needle that is not part of a longer word. Plain substring search proposes occurrences,
 * and each is accepted only if the characters on both sides are boundaries. Those checks use a
 * cheap test on low code units first and build a grapheme finder only where neighbouring units may
 * join into one character.
 */
#include "assistant/WholeWordRange.h"

#include <QChar>
#include <QTextBoundaryFinder>

namespace glimmerdeck::assistant {

namespace {

// Punctuation, the underscore included, falls to the default and so separates words: "foo" is
// found in "foo_bar" but not in "foobar". An unpaired surrogate separates words as well.
bool isAlphanumericScalar(char32_t scalar) {
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

bool holdsNonAlphanumeric(QStringView character) {
    for (qsizetype i = 0; i < character.size(); ++i) {
        char32_t scalar = character[i].unicode();
        // A pair is judged as one scalar; its halves taken singly are no letters, and every letter
        // outside the basic plane would pass for a boundary.
        if (character[i].isHighSurrogate() && i + 1 < character.size() && character[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(character[i], character[i + 1]);
            ++i;
        }
        if (!isAlphanumericScalar(scalar)) return true;
    }
    return false;
}

// Below U+0300 no code unit joins its neighbour in a grapheme cluster, carriage return aside.
bool standsAlone(QChar c) { return c.unicode() < 0x300 && c != QLatin1Char('\r'); }

// Whether the character that ends at `position` holds a scalar outside the alphanumerics.
bool isBoundaryBefore(QStringView text, qsizetype position) {
    if (position == 0) return true;
    // The unit at `position` is tested too, since a combining mark there would belong to the
    // character before it. Reading it is in range because the occurrence that starts there is not
    // empty.
    if (standsAlone(text[position - 1]) && standsAlone(text[position])) {
        return !isAlphanumericScalar(text[position - 1].unicode());
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.setPosition(position);
    const qsizetype start = finder.toPreviousBoundary();
    return holdsNonAlphanumeric(text.mid(start, position - start));
}

// Whether the character that starts at `position` holds a scalar outside the alphanumerics.
bool isBoundaryAt(QStringView text, qsizetype position) {
    if (position == text.size()) return true;
    // The unit after the character matters as well, as a mark there would extend it. For "cat"
    // followed by a combining accent, the accent itself fails this test, and the slower path finds
    // it to be a mark, hence no boundary.
    if (standsAlone(text[position]) && (position + 1 == text.size() || standsAlone(text[position + 1]))) {
        return !isAlphanumericScalar(text[position].unicode());
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.setPosition(position);
    qsizetype end = finder.toNextBoundary();
    // The finder returns -1 when it has no further boundary; the character then runs to the end of
    // the text.
    if (end < 0) end = text.size();
    return holdsNonAlphanumeric(text.mid(position, end - position));
}

} // namespace

std::optional<TextRange> rangeOfWholeWord(QStringView needle, QStringView haystack) {
    if (needle.isEmpty() || haystack.isEmpty()) return std::nullopt;
    qsizetype from = 0;
    // Searching for "cat" in "concat cat" first hits 3 to 6, which fails because "n" precedes it,
    // then resumes at 6 and returns 7 to 10. The needle is not empty, so `from` grows on each pass
    // and the loop ends.
    while (true) {
        const qsizetype begin = haystack.indexOf(needle, from, Qt::CaseSensitive);
        if (begin < 0) return std::nullopt;
        const qsizetype end = begin + needle.size();
        if (isBoundaryBefore(haystack, begin) && isBoundaryAt(haystack, end)) return TextRange{begin, end};
        if (end == haystack.size()) return std::nullopt;
        from = end;
    }
}

} // namespace glimmerdeck::assistant
