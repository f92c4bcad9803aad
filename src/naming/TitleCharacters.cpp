/*
 * Measures and splits text by Unicode properties rather than by UTF-16 units, using ICU for
 * character classes and Qt for grapheme boundaries. The loops over code points advance by the unit
 * count that codePointAt reports, so a surrogate pair is never split.
 */
#include "naming/TitleCharacters.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace glimmerdeck::naming {

namespace {

// The code point at `index`, and how many code units it takes (a lone surrogate is one).
char32_t codePointAt(QStringView text, qsizetype index, qsizetype& units) {
    // The index must lie inside the text. For U+1F600, stored as D83D DE00, units becomes 2.
    const QChar c = text[index];
    if (c.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(c, text[index + 1]);
    }
    units = 1;
    return c.unicode();
}

} // namespace

bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(UChar32(c)); }

bool isAlphabetic(char32_t c) { return u_isUAlphabetic(UChar32(c)); }

bool isControlOrFormat(char32_t c) {
    const auto type = u_charType(UChar32(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

// The views point into the caller's text, which must outlive them.
QList<QStringView> graphemes(QStringView text, qsizetype limit) {
    QList<QStringView> result;
    if (text.isEmpty() || limit <= 0) return result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder returns -1 past the last boundary, which ends the loop.
    for (qsizetype end = finder.toNextBoundary(); end > start; end = finder.toNextBoundary()) {
        result.append(text.sliced(start, end - start));
        if (result.size() == limit) break;
        start = end;
    }
    return result;
}

qsizetype utf8Length(QStringView text) { return text.toUtf8().size(); }

// In " a  bc" the word "a" opens at 1 and closes at 2, the second blank finds no open word, and
// "bc" opens at 4. The views share the caller's storage.
QList<QStringView> whitespaceWords(QStringView text) {
    QList<QStringView> words;
    qsizetype start = -1;
    qsizetype units = 0;
    for (qsizetype position = 0; position < text.size(); position += units) {
        const bool space = isWhiteSpace(codePointAt(text, position, units));
        if (space && start >= 0) {
            words.append(text.sliced(start, position - start));
            start = -1;
        } else if (!space && start < 0) {
            start = position;
        }
    }
    // The last word has no whitespace after it to close it.
    if (start >= 0) words.append(text.sliced(start));
    return words;
}

bool containsLetter(QStringView text) {
    qsizetype units = 0;
    for (qsizetype position = 0; position < text.size(); position += units)
        if (isAlphabetic(codePointAt(text, position, units))) return true;
    return false;
}

} // namespace glimmerdeck::naming
