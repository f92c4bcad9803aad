/*
 * Records where each grapheme cluster of a text begins, plus the text's end, and counts characters
 * by binary search in that list.
 */
#include "assistant/CharacterBoundaries.h"

#include "library/CharacterCount.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace glimmerdeck::assistant {

CharacterBoundaries::CharacterBoundaries(QStringView text) : m_size(text.size()) {
    if (library::hasOneCodeUnitPerCharacter(text)) return;
    m_offsets.append(0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) m_offsets.append(next);
}

qsizetype CharacterBoundaries::charactersBefore(qsizetype offset) const {
    if (m_offsets.isEmpty()) return std::clamp<qsizetype>(offset, 0, m_size);
    // With offsets 0, 2, 3, offset 2 gives 1, and offset 1, inside the first character, gives 1
    // too.
    return std::lower_bound(m_offsets.cbegin(), m_offsets.cend(), offset) - m_offsets.cbegin();
}

} // namespace glimmerdeck::assistant
