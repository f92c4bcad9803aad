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

} // namespace glimmerdeck::assistant
