/*
 * Turns any text into a title in three steps: normalizedSpacing() flattens separators and white
 * space, the characters are counted against the byte limit, and the ends are trimmed.
 */
#include "naming/CleanTitle.h"

#include "naming/TitleCharacters.h"

namespace glimmerdeck::naming {

namespace {

bool isSeparator(char32_t c) {
    switch (c) {
    case U'/':
    case U':':
    case U'\\':
    case U'\n':
    case U'\r':
    case U'\t':
        return true;
    default:
        return isControlOrFormat(c);
    }
}

bool isTrimmed(QStringView character) {
    if (character.size() != 1) return false;
    switch (character.front().unicode()) {
    case u' ':
    case u'.':
    case u'"':
    case u'\u201C':
    case u'\u201D':
        return true;
    default:
        return false;
    }
}

// Separators and whitespace runs become single spaces; no space at either end.
QString normalizedSpacing(QStringView text) {
    QString result;
    result.reserve(text.size());
    bool pendingSpace = false;
    for (const char32_t c : text.toUcs4()) {
        if (isSeparator(c) || isWhiteSpace(c)) {
            // A space is owed only once text precedes it and written only before the next
            // character, so " a/ b:" gives "a b".
            pendingSpace = !result.isEmpty();
            continue;
        }
        if (pendingSpace) result += QLatin1Char(' ');
        pendingSpace = false;
        result += QString::fromUcs4(&c, 1);
    }
    return result;
}

} // namespace

QString cleanTitle(QStringView text) {
    const QString spaced = normalizedSpacing(text);
    const QList<QStringView> characters = graphemes(spaced, titleMaximumCharacters);

    // The longest run of whole characters within the byte limit.
    qsizetype kept = 0;
    qsizetype bytes = 0;
    for (const QStringView character : characters) {
        const qsizetype size = utf8Length(character);
        // Stops at the first character that does not fit: of 100 three-byte characters 70 stay
        // (210 bytes).
        if (bytes + size > titleMaximumUtf8Bytes) break;
        bytes += size;
        ++kept;
    }

    // Trimming comes after the cut, which can leave a space or full stop at the end;
    // renameScreenshotFile refuses a title that cleanTitle would still change.
    qsizetype first = 0;
    qsizetype last = kept;
    while (first < last && isTrimmed(characters[first])) ++first;
    while (last > first && isTrimmed(characters[last - 1])) --last;
    if (first == last) return {};
    // The views point into `spaced`, so pointer differences are offsets in it. The empty case has
    // to return first, as there is no character to index then.
    const qsizetype begin = characters[first].data() - spaced.constData();
    const qsizetype end = characters[last - 1].data() + characters[last - 1].size() - spaced.constData();
    return spaced.mid(begin, end - begin);
}

} // namespace glimmerdeck::naming
