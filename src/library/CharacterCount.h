#pragma once

#include <QString>

namespace glimmerdeck::library {

// The number of user-perceived characters (grapheme clusters) of a text, as lengths are logged.
qsizetype characterCount(const QString& text);

} // namespace glimmerdeck::library
