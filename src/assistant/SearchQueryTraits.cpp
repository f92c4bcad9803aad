/*
 * Judges from a query's wording alone whether it suits search in recognised text, semantic search
 * or both, and whether it is one short word. `analyzeSearchQuery` gathers signals from the query
 * and lets `prefersOCR` weigh them; its semantic answer builds on that result, so the order
 * matters. Nothing is stored between calls.
 */
#include "assistant/SearchQueryTraits.h"

#include "assistant/CharacterBoundaries.h"

#include <QString>
#include <QStringList>

#include <algorithm>

namespace glimmerdeck::assistant {

namespace {

// Inclusive: ten characters still pass, eleven do not.
constexpr qsizetype shortQueryCharacterLimit = 10;

const char16_t* const indicatorWords[] = {
    u"show", u"find", u"get", u"display", u"containing", u"with", u"that",
    u"like", u"similar", u"looks", u"appears", u"screenshot", u"image", u"picture",
};
const char16_t* const requestPhrases[] = {
    u"show me", u"find me", u"get me", u"displays", u"contains", u"looks like", u"appears to", u"similar to",
};
constexpr QStringView specialCharacters = u"@#$%^&*()+=[]{}|\\:;\"'<>?/";

// Finds substrings, not whole words. The needles are lower case, so the text must be lowered
// first.
bool containsAny(const QString& text, const auto& needles) {
    return std::any_of(std::begin(needles), std::end(needles),
                       [&](const char16_t* needle) { return text.contains(QStringView(needle)); });
}

// Joins surrogate pairs, so digits and capitals beyond the 16-bit range are classified correctly;
// a lone surrogate is passed on as it is.
template <typename Predicate> bool anyCodePoint(QStringView text, Predicate predicate) {
    for (qsizetype position = 0; position < text.size();) {
        const QChar unit = text[position++];
        char32_t codePoint = unit.unicode();
        if (unit.isHighSurrogate() && position < text.size() && text[position].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(unit, text[position++]);
        }
        if (predicate(codePoint)) return true;
    }
    return false;
}

// Only the space character separates pieces, and runs of spaces count once.
qsizetype spaceSeparatedPieceCount(QStringView text) {
    return text.split(u' ', Qt::SkipEmptyParts).size();
}

// The first signal present decides, so the order of the checks is the priority. "error 404" has
// digits and two words: true. "invoice 2024 march report" has four and no special character:
// false; with "#2024" it is true.
bool prefersOCR(bool quoted, bool digits, bool special, bool upper, qsizetype words, bool indicator, bool request) {
    if (quoted) return true;
    if (digits) return words < 4 || (words == 4 && special);
    if (special) return words < 5;
    if (upper) return words < 3;
    if (words < 3 && !indicator) return !request;
    return false;
}

} // namespace

SearchQueryTraits analyzeSearchQuery(QStringView query) {
    const QString lowered = query.toString().toLower().trimmed();
    const qsizetype words = spaceSeparatedPieceCount(lowered);
    const bool indicator = containsAny(lowered, indicatorWords);
    const bool request = containsAny(lowered, requestPhrases);
    // The signals from here on read the original query, as lowering would erase the capitals
    // `upper` looks for.
    const bool quoted = query.contains(u'"') || query.contains(u'\'');
    const bool digits = anyCodePoint(query, [](char32_t c) { return QChar::category(c) == QChar::Number_DecimalDigit; });
    const bool special = std::any_of(query.begin(), query.end(), [](QChar c) { return specialCharacters.contains(c); });
    const bool upper = anyCodePoint(query, [](char32_t c) { return QChar::isUpper(c) || QChar::isTitleCase(c); });

    SearchQueryTraits traits;
    traits.prefersOCR = prefersOCR(quoted, digits, special, upper, words, indicator, request);
    // Both traits can be true: "show 404" has digits and an indicator word. At least one always
    // is, even for an empty query, which prefers OCR.
    traits.prefersSemantic = indicator || request || (words >= 3 && !traits.prefersOCR);
    return traits;
}

bool isShortSingleWordQuery(QStringView query) {
    const QStringView trimmed = query.trimmed();
    if (trimmed.isEmpty()) return false;
    const CharacterBoundaries boundaries(trimmed);
    if (boundaries.count() > shortQueryCharacterLimit) return false;
    if (spaceSeparatedPieceCount(trimmed) != 1) return false;
    // Every character must be a letter, judged by its first code point; a space fails it too.
    for (qsizetype i = 0; i < boundaries.count(); ++i) {
        // The last round asks for the offset at `count()`, which must be the end of the text.
        const QStringView character = trimmed.sliced(boundaries.offsetOf(i), boundaries.offsetOf(i + 1) - boundaries.offsetOf(i));
        const char32_t first = character.size() > 1 && character[0].isHighSurrogate()
                                   ? QChar::surrogateToUcs4(character[0], character[1])
                                   : character[0].unicode();
        if (!QChar::isLetter(first)) return false;
    }
    return true;
}

} // namespace glimmerdeck::assistant
