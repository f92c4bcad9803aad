#include "assistant/CharacterBoundaries.h"

#include "library/CharacterCount.h"

#include <QTextBoundaryFinder>

namespace glimmerdeck::assistant {

QList<qsizetype> characterBoundaries(QStringView text) {
    QList<qsizetype> boundaries;
    if (library::hasOneCodeUnitPerCharacter(text)) {
        boundaries.reserve(text.size() + 1);
        for (qsizetype offset = 0; offset <= text.size(); ++offset) boundaries.append(offset);
        return boundaries;
    }
    boundaries.append(0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) boundaries.append(next);
    return boundaries;
}

QStringView leadingCharacters(QStringView text, qsizetype count) {
    if (count <= 0) return text.first(0);
    if (library::hasOneCodeUnitPerCharacter(text)) return text.first(std::min(count, text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) break;
        end = next;
    }
    return text.first(end);
}

} // namespace glimmerdeck::assistant
