/*
 * Counts and cuts text by grapheme cluster. Both functions first try hasOneCodeUnitPerCharacter,
 * which lets them use plain lengths, and otherwise walk the boundaries with QTextBoundaryFinder.
 */
#include "library/CharacterCount.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace glimmerdeck::library {

bool hasOneCodeUnitPerCharacter(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300 && c != u'\r'; });
}

qsizetype characterCount(QStringView text) {
    if (text.isEmpty()) return 0;
    if (hasOneCodeUnitPerCharacter(text)) return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    // The finder starts at position 0, so each boundary reached ends one cluster: "e", U+0301, "x"
    // has boundaries at 2 and 3 and counts 2.
    return count;
}

QStringView leadingCharacters(QStringView text, qsizetype count) {
    if (count <= 0) return text.first(0);
    if (hasOneCodeUnitPerCharacter(text)) return text.left(count);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        end = next;
    }
    // When the text runs out first, end already stands at its last boundary, so the whole text is
    // returned.
    return text.first(end);
}

} // namespace glimmerdeck::library
