#pragma once

#include <QStringView>

namespace glimmerdeck::library {

// The number of user-perceived characters (grapheme clusters) of a text, as lengths are logged.
qsizetype characterCount(QStringView text);

// The text cut after its first `count` user-perceived characters; all of it when it is shorter.
QStringView leadingCharacters(QStringView text, qsizetype count);

// Whether every code unit of the text is a character of its own: true when all lie below U+0300
// (below it nothing combines with its neighbour) and none is a carriage return (which a line feed
// joins). Lets hot paths skip the grapheme segmentation.
bool hasOneCodeUnitPerCharacter(QStringView text);

} // namespace glimmerdeck::library
