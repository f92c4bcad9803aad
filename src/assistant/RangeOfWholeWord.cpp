#include "assistant/RangeOfWholeWord.h"

#include <QChar>

namespace glimmerdeck::assistant {

namespace {

// Code points that continue the character before them rather than start one: combining marks and
// the zero-width joiner. Enough to find where the character around an offset begins and ends.
bool extendsCharacter(char32_t codePoint) {
    switch (QChar::category(codePoint)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return codePoint == 0x200D;
    }
}

char32_t codePointBefore(QStringView text, qsizetype& position) {
    const QChar low = text[--position];
    if (low.isLowSurrogate() && position > 0 && text[position - 1].isHighSurrogate()) {
        --position;
        return QChar::surrogateToUcs4(text[position], low);
    }
    return low.unicode();
}

char32_t codePointAt(QStringView text, qsizetype& position) {
    const QChar high = text[position++];
    if (high.isHighSurrogate() && position < text.size() && text[position].isLowSurrogate()) {
        return QChar::surrogateToUcs4(high, text[position++]);
    }
    return high.unicode();
}

// Whether the character that ends at `end` holds a code point outside letters, marks and numbers.
bool characterBeforeSeparates(QStringView text, qsizetype end) {
    qsizetype position = end;
    while (position > 0) {
        const char32_t codePoint = codePointBefore(text, position);
        if (!isAlphanumericScalar(codePoint)) return true;
        if (!extendsCharacter(codePoint)) return false; // reached the character's first code point
    }
    return false;
}

// Whether the character that starts at `begin` holds a code point outside letters, marks and numbers.
bool characterAtSeparates(QStringView text, qsizetype begin) {
    qsizetype position = begin;
    bool first = true;
    while (position < text.size()) {
        const char32_t codePoint = codePointAt(text, position);
        if (!first && !extendsCharacter(codePoint)) return false; // the next character begins
        if (!isAlphanumericScalar(codePoint)) return true;
        first = false;
    }
    return false;
}

} // namespace

bool isAlphanumericScalar(char32_t codePoint) {
    switch (QChar::category(codePoint)) {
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

std::optional<TextRange> rangeOfWholeWord(QStringView needle, QStringView haystack) {
    if (needle.isEmpty() || haystack.isEmpty()) return std::nullopt;
    qsizetype from = 0;
    while (true) {
        const qsizetype begin = haystack.indexOf(needle, from, Qt::CaseSensitive);
        if (begin < 0) return std::nullopt;
        const qsizetype end = begin + needle.size();
        const bool leftBoundary = begin == 0 || characterBeforeSeparates(haystack, begin);
        const bool rightBoundary = end == haystack.size() || characterAtSeparates(haystack, end);
        if (leftBoundary && rightBoundary) return TextRange{begin, end};
        if (end == haystack.size()) return std::nullopt;
        from = end;
    }
}

} // namespace glimmerdeck::assistant
