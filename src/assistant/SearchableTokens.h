#pragma once

#include <QStringList>
#include <QStringView>

namespace glimmerdeck::assistant {

// The words of a topic that relevance-ranked context matches on: the topic lower-cased (NFC), cut at
// every code point that is not a letter, mark or number, keeping the pieces of three or more
// characters that are not stop words, in topic order with repeats ("Error error code" gives "error",
// "error", "code"). Pure; any thread.
QStringList searchableTokens(QStringView topic);

// The shortest token searchableTokens keeps, in characters.
inline constexpr qsizetype minimumSearchableTokenLength = 3;

} // namespace glimmerdeck::assistant
