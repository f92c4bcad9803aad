#pragma once

#include <QList>
#include <QStringView>

namespace glimmerdeck::assistant {

// The UTF-16 offsets at which the characters (grapheme clusters) of a text begin, followed by the
// text's size: character i spans [result[i], result[i + 1]). An empty text gives {0}. Pure.
QList<qsizetype> characterBoundaries(QStringView text);

} // namespace glimmerdeck::assistant
