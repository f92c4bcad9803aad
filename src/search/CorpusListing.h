#pragma once

#include "library/ScreenshotSourceSet.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace glimmerdeck::search {

// What a whole asset list gives the corpus when it is attached, made in one pass over the list. Pure:
// a large library's is made off the main thread, and the main thread takes it in without walking the
// list again.
struct CorpusListing {
    library::ScreenshotSourceSet madeFrom;
    QStringList idsInOrder; // each id once, where it first appears
    QSet<QString> ids;
    // id → asset as registering every element in turn leaves it: the last of an id wins.
    QHash<QString, library::ScreenshotSource> registry;

    static CorpusListing of(const library::ScreenshotSourceSet& assets);
};

} // namespace glimmerdeck::search
