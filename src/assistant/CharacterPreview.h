#pragma once

#include <QString>
#include <QStringView>

namespace glimmerdeck::assistant {

// The first `count` user-perceived characters (grapheme clusters) of a text; the whole text when it
// is shorter.
QString leadingCharacters(QStringView text, qsizetype count);

// A recognised text as assistants see it beside a screenshot: whole up to 150 characters, otherwise
// its first 147 characters and "...".
QString ocrPreview(QStringView text);

} // namespace glimmerdeck::assistant
