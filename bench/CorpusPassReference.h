#pragma once

#include "library/ScreenshotSourceSet.h"

#include <QElapsedTimer>
#include <QSet>
#include <QString>

#include <algorithm>

namespace glimmerdeck::bench {

// The same-run reference of a main-thread stall over a library: one plain pass over the list that
// hashes every screenshot's id into a set, the least any whole-list pass costs. A stall well under it
// did not walk the library; the best of three, taken in the run whose stall it stands beside.
inline double corpusPassReferenceMs(const library::ScreenshotSourceSet& assets) {
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        QSet<QString> ids;
        ids.reserve(qsizetype(assets.size()));
        for (const library::ScreenshotSource& asset : assets) ids.insert(asset.id());
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (round == 0 || ms < best) best = ms;
    }
    return best;
}

} // namespace glimmerdeck::bench
