#pragma once

#include <QList>
#include <QStringView>

namespace glimmerdeck::assistant {

// Where the characters (grapheme clusters) of a text begin, for counting and cutting by character.
// Texts whose code units are all characters of their own (most recognised text) need no table.
// The text must outlive the object only while it is being built. Pure.
class CharacterBoundaries {
public:
    explicit CharacterBoundaries(QStringView text);

    qsizetype count() const { return m_offsets.isEmpty() ? m_size : m_offsets.size() - 1; }
    // The UTF-16 offset at which character `index` begins; count() gives the text's size.
    qsizetype offsetOf(qsizetype index) const { return m_offsets.isEmpty() ? index : m_offsets[index]; }
    // The number of characters that begin before `offset`.
    qsizetype charactersBefore(qsizetype offset) const;

private:
    qsizetype m_size = 0;
    QList<qsizetype> m_offsets; // empty when every code unit is a character
};

} // namespace glimmerdeck::assistant
