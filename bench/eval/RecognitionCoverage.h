#pragma once

#include "EvalScreen.h"

#include <QHash>
#include <QString>

#include <vector>

namespace glimmerdeck::eval {

// How much of what the terminals showed the recogniser read: per screen, the share of its distinct words
// of four letters or more found among the words of its recognised text. Tells a search's misses that come
// from recognition apart from the search's own.
struct RecognitionCoverage {
    int screens = 0;     // with recognised text
    int unanswered = 0;  // no recognised text came back
    double mean = 0, lowest = 0, median = 0;
};

// `recognised`: the recognised text by file name.
RecognitionCoverage recognitionCoverage(const std::vector<Screen>& screens, const QHash<QString, QString>& recognised);

} // namespace glimmerdeck::eval
