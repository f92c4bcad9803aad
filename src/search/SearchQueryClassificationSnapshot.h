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

// The weights of a query from the classifier's visual weight and confidence (each clamped to 0…1):
// the default visual weight 0.3 moved towards the classifier's by half its confidence, kept within
// 0.15…0.6; the textual weight is the rest of 1.
SearchQueryClassificationSnapshot makeQueryClassificationSnapshot(const QString& query, float visualWeight,
                                                                  float confidence);

} // namespace glimmerdeck::search
