#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <limits>

namespace glimmerdeck::naming {

// The character properties and segmentation titles are measured by: characters are user-perceived
// characters (extended grapheme clusters); letters and whitespace are the Unicode Alphabetic and
// White_Space properties.

bool isWhiteSpace(char32_t c);
bool isAlphabetic(char32_t c);
// General categories Cc and Cf.
bool isControlOrFormat(char32_t c);

// The first `limit` characters of the text, each as a view into it.
QList<QStringView> graphemes(QStringView text, qsizetype limit = std::numeric_limits<qsizetype>::max());
qsizetype utf8Length(QStringView text);

// The pieces of the text between White_Space characters, empty pieces dropped.
QList<QStringView> whitespaceWords(QStringView text);
bool containsLetter(QStringView text);

} // namespace glimmerdeck::naming
