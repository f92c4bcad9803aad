#pragma once

#include <QString>

namespace glimmerdeck::search {

// The blend weights chosen for one query; the default stands wherever no classification was made.
struct SearchQueryClassificationSnapshot {
    QString query;
    double visualWeight = 0.3;
    double textualWeight = 0.7;

    friend bool operator==(const SearchQueryClassificationSnapshot&, const SearchQueryClassificationSnapshot&) = default;
};

} // namespace glimmerdeck::search
