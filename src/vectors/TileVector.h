#pragma once

#include <QString>

#include <vector>

namespace glimmerdeck {

// One tile vector of a screenshot, named "t0" to "t11".
struct TileVector {
    QString suffix;
    std::vector<float> embedding;
};

} // namespace glimmerdeck
