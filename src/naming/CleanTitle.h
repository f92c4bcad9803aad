#pragma once

#include <QString>
#include <QStringView>

namespace glimmerdeck::naming {

constexpr qsizetype titleMaximumCharacters = 100;
constexpr qsizetype titleMaximumUtf8Bytes = 210;

// Makes a title of any text: separators ("/", ":", "\", line breaks, tabs, control and format
// characters) become spaces, whitespace collapses, the text is cut to 100 user-perceived characters
// and then to 210 bytes of UTF-8 without splitting a character, and spaces, full stops and double
// quotes are trimmed from both ends. The result may be empty (no title). Pure; any thread.
QString cleanTitle(QStringView text);

} // namespace glimmerdeck::naming
