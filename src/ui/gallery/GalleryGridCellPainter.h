#pragma once

#include "ui/gallery/GalleryGridCellController.h"
#include "ui/gallery/GalleryGridLayout.h"

#include <QPalette>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace glimmerdeck::ui {

class CellDrawBudget;

// One cell the grid draws: a placement of the displayed layout whose id the current list still holds.
struct GalleryGridRenderedItem {
    QString id;
    int currentIndex = 0; // in the current item ids
    GalleryGridPlacement placement; // in the displayed layout's coordinates
    friend bool operator==(const GalleryGridRenderedItem&, const GalleryGridRenderedItem&) = default;
};

// A part of a cell that answers the pointer on its own, apart from the cell's click.
enum class GalleryGridCellRegion { menuButton };

// One cell to paint, in the viewport's coordinates.
struct GalleryGridCellPaint {
    const GalleryGridRenderedItem& item;
    QRectF frame;
    // The controller bound to the cell; null when the grid makes none.
    const GalleryGridCellController* controller = nullptr;
    const QPalette& palette;
    bool hovered = false; // the pointer is over the cell
    // The paint's allowance for drawing faces afresh; null: no bound.
    CellDrawBudget* budget = nullptr;
};

// Draws the grid's cells. The grid clips the painter to the region being repainted and paints only the
// cells near the viewport; a painter keeps no per-cell state of its own (that is the controller's).
class GalleryGridCellPainter {
public:
    virtual ~GalleryGridCellPainter() = default;

    virtual void paintCell(QPainter& painter, const GalleryGridCellPaint& cell) const = 0;
    // The name assistive technology announces for the cell.
    virtual QString accessibleName(const GalleryGridRenderedItem& item) const = 0;
    // The state assistive technology announces after the name; empty for none.
    virtual QString accessibleValue(const GalleryGridRenderedItem&) const { return {}; }
    // Whether assistive technology hears the cell as selected.
    virtual bool accessibleSelected(const GalleryGridRenderedItem&) const { return false; }
    // The part of the cell drawn in `frame` under `point` (both in the viewport's coordinates) that
    // takes the pointer itself; none where a press belongs to the cell.
    virtual std::optional<GalleryGridCellRegion> hitRegion(const QRectF&, const QPointF&) const { return std::nullopt; }
    // The tooltip of a region; empty for none.
    virtual QString regionToolTip(GalleryGridCellRegion) const { return {}; }
};

} // namespace glimmerdeck::ui
