#pragma once

#include <QStringView>

namespace glimmerdeck::search {

// The Levenshtein distance of two texts counted in user-perceived characters (insert, delete and
// substitute each cost 1).
qsizetype editDistance(QStringView a, QStringView b);

} // namespace glimmerdeck::search
