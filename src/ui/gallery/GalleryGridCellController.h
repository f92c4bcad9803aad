#pragma once

#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

namespace glimmerdeck::ui {

// What a visible cell shows: an item of the grid's current ids at the size of its frame.
struct GalleryGridCellBinding {
    QString id;
    int currentIndex = 0;       // in the grid's current item ids
    QSizeF size;                // the cell's frame, in points
    double aspectRatio = 1;     // the frame's width ÷ height, the clamped ratio the layout used
    double devicePixelRatio = 1; // of the screen the grid shows on, for thumbnail pixel sizes
    bool applicationHidden = false; // the app is hidden or the grid's window minimised: give images back
    friend bool operator==(const GalleryGridCellBinding&, const GalleryGridCellBinding&) = default;
};

// The per-cell state of a visible cell (its thumbnail load and retries). The grid binds one to each
// cell that comes near the viewport and unbinds it when the cell leaves; an unbound controller waits in
// the grid's pool for the next cell, so a scroll never creates more controllers than cells ever showed
// at once. Main thread only.
class GalleryGridCellController {
public:
    virtual ~GalleryGridCellController() = default;

    // The cell shows `binding`: called when the cell appears and again whenever its item, index, size or
    // scale changes. `requestRepaint` repaints the cell wherever it then is; calling it after unbind()
    // (or a later bind) repaints nothing that belongs to this binding, so a late result can call it.
    virtual void bind(const GalleryGridCellBinding& binding, std::function<void()> requestRepaint) = 0;
    // The cell has left: give back images and stop loads until the next bind.
    virtual void unbind() = 0;
};

// Makes a new controller when the pool has none to reuse.
using GalleryGridCellControllerFactory = std::function<std::unique_ptr<GalleryGridCellController>()>;

} // namespace glimmerdeck::ui
