#pragma once

#include "core/CancellationToken.h"

#include <QRectF>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <utility>
#include <vector>

namespace glimmerdeck::ui {

// The gallery's waterfall layout: equal columns, each item as tall as its aspect ratio (width ÷
// height, clamped to [0.5, 2]) makes it, each placed under the currently shortest column. Lengths are
// in points and never rounded; nothing depends on the display scale.

// One item's place. `frame` is in layout coordinates: x from the left of the content area (inside the
// horizontal inset), y from the top of the content area (below the top inset).
struct GalleryGridPlacement {
    int index = 0;
    QRectF frame;
    friend bool operator==(const GalleryGridPlacement&, const GalleryGridPlacement&) = default;
};

// The result of one layout run. In a finished layout every frame is `itemWidth` wide and between
// `itemWidth` / 2 and `maximumItemHeight` high, x is the leading offset plus a whole number of
// (`itemWidth` + `spacing`), and the frames' minY never decreases in index order, which the
// visible-range search relies on. A cancelled run holds the placements made before it stopped.
struct GalleryGridLayout {
    int itemCount = 0;             // the number of aspect ratios given
    int columnCount = 1;           // at least 1
    double itemWidth = 0;          // of every column and every item
    double spacing = 0;            // between columns and between items of a column
    double topInset = 0;           // from the top of the scrolled content to layout y = 0
    double contentWidth = 1;       // the container width less both insets, at least 1
    double contentHeight = 0;      // the tallest column, without the spacing under its last item
    std::vector<GalleryGridPlacement> placements; // in input order: placements[i].index == i
    double maximumItemHeight = 0;  // 2 × itemWidth, the tallest any item can be

    // Half-open [first, last) of placement indexes near `viewport` (content coordinates, whose y = 0
    // lies `topInset` above layout y = 0): every visible item plus a margin of up to one maximal item
    // height and two spacings on each side. The viewport is clamped to the content, a height under 1
    // counts as 1, and the range holds at least one item whenever there are placements. Two binary
    // searches.
    std::pair<int, int> visibleRange(const QRectF& viewport) const;
};

// A layout with the ids it was computed for: placement i belongs to itemIDs[i].
struct GalleryGridLayoutSnapshot {
    QStringList itemIDs;
    GalleryGridLayout layout;
};

// The identity of the background layout task: a new value cancels the running task.
struct GalleryGridLayoutTaskID {
    qint64 revision = 0;
    double width = 0;
    friend bool operator==(const GalleryGridLayoutTaskID&, const GalleryGridLayoutTaskID&) = default;
};

// Preconditions: minimumWidth + spacing > 0, and containerWidth, minimumWidth, spacing and
// horizontalInset finite. Aspect ratios and the fallback may be anything: a ratio that is not
// positive and finite takes the fallback, and a fallback that is not positive and finite counts as 1.
struct GalleryGridLayoutInput {
    // Shared, not copied: a relayout for a new width reads the grid's own list from the pool. None: no items.
    std::shared_ptr<const std::vector<double>> itemAspectRatios;
    double containerWidth = 0;
    double minimumWidth = 200;
    double maximumWidth = 240;
    double fallbackAspectRatio = 2.0 / 3.0;
    double spacing = 12;
    double horizontalInset = 24;
    double topInset = 12;
};

// The same arithmetic on every thread; checks `token` before each item and stops placing once it is
// cancelled, returning the partial layout.
GalleryGridLayout galleryWaterfallLayout(const GalleryGridLayoutInput& input, const CancellationToken& token = {});

// The leading placements of galleryWaterfallLayout(input), exactly as it makes them, up to the first item
// that would start below layout y = `bottom`: every item starting at or above it, so that a visibleRange
// reaching no lower than `bottom` finds the items the whole layout has there. `contentHeight` is that of
// the items placed. Costs the items placed, not the list.
GalleryGridLayout galleryWaterfallLayoutDownTo(const GalleryGridLayoutInput& input, double bottom);

// Runs galleryWaterfallLayout on the shared pool and resumes the caller on its own thread. The caller
// checks its token again before using the result: a cancelled run gives a partial layout.
QCoro::Task<GalleryGridLayout> galleryWaterfallLayoutOnPool(GalleryGridLayoutInput input, CancellationToken token);

} // namespace glimmerdeck::ui
