#pragma once

#include <QSet>
#include <QString>

namespace glimmerdeck::search {

// The 61 lower-case English words that carry no meaning of their own in a query or a screenshot's
// text. Built once on first use; the same set serves every caller and thread.
const QSet<QString>& searchStopWords();

} // namespace glimmerdeck::search
