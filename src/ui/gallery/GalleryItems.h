#pragma once

#include "library/ScreenshotSourceSet.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <thread>
#include <vector>

namespace glimmerdeck::ui {

// Positions in a grid's list by id.
using GalleryItemIndex = QHash<QString, qsizetype>;

// What the grid derives from one list in display order, in one pass that may run off the main thread:
// the ids, each item's ratio as its record gives it (a Photos item's pixel size, the fallback for a
// file) and, when asked for, the position of each id. `sameIDsAs` tells whether the ids equal those of
// `comparedWith`, so that whoever applies the items while that list is still current compares nothing
// itself.
struct GalleryItems {
    // A list made in place skips the positions: hashing every id would cost more than the rest of the
    // pass, and most lists never need them.
    enum class Positions { made, whenNeeded };

    library::ScreenshotSourceSet assets;
    QStringList ids;
    std::shared_ptr<const std::vector<double>> recordedRatios;
    std::shared_ptr<const GalleryItemIndex> indexByID; // none with Positions::whenNeeded
    QStringList comparedWith;
    bool sameIDsAs = false;
    // Where the lists were allocated: freeing them from another thread takes that thread's malloc arena
    // lock against it, chunk by chunk.
    std::thread::id madeOn = std::this_thread::get_id();

    static GalleryItems make(library::ScreenshotSourceSet assets, QStringList comparedWith,
                             Positions positions = Positions::made);
};

} // namespace glimmerdeck::ui
