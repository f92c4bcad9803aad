#pragma once

#include "library/ScreenshotSourceSet.h"
#include "search/SearchFilterSnapshot.h"

#include <QStringList>

#include <memory>

namespace glimmerdeck::search {

// What one ranking of a window's search publishes: the ids to show in order, with a status.
struct WindowSearchResult {
    enum class Status {
        browsing,    // no search filter: the scope's screenshots as they are, in scopeAssets
        ranked,      // the query's ranked ids
        provisional, // nothing matched yet while stage results for the text are still missing
        unchanged,   // the same ranking over the same scope as the one last shown
    };
    // The ranking input and the scope's ids a ranked or provisional result was made from: shown,
    // they let a repeat of both be recognised as unchanged.
    struct Wave {
        SearchFilterSnapshot input;
        QStringList scopeIDs;
    };

    Status status = Status::browsing;
    library::ScreenshotSourceSet scopeAssets;
    QStringList rankedIDs;
    // The ranking the window held when it asked, which rankedIDs was compared with off the main thread:
    // when equal, rankedIDs is that same list, so that the holder sees it unchanged without comparing.
    QStringList heldIDs;
    qsizetype hiddenMatchCount = 0;
    qsizetype collapsedDuplicateCount = 0; // counted even when duplicates are shown
    std::shared_ptr<const Wave> wave;
};

} // namespace glimmerdeck::search
