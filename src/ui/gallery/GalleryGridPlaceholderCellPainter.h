#pragma once

#include "ui/gallery/GalleryGridCellPainter.h"

#include <QImage>

#include <functional>

namespace glimmerdeck::ui {

// The plain cell: the thumbnail placeholder surface at the cell's pulse phase, covered by the item's
// image when `pictureFor` has one (cropped to the frame's aspect ratio, never stretched).
class GalleryGridPlaceholderCellPainter final : public GalleryGridCellPainter {
public:
    struct Picture {
        QImage image; // null: the placeholder shows
        double placeholderPhase = 0; // the pulse, 0 to 1
    };
    // Main thread, never decodes: what a cell (its item, its controller) shows.
    using PictureLookup = std::function<Picture(const GalleryGridCellPaint& cell)>;

    static constexpr double cornerRadius = 8;

    explicit GalleryGridPlaceholderCellPainter(PictureLookup pictureFor = {});

    void paintCell(QPainter& painter, const GalleryGridCellPaint& cell) const override;
    // "Screenshot <position>", counted from 1.
    QString accessibleName(const GalleryGridRenderedItem& item) const override;

private:
    PictureLookup m_pictureFor;
};

} // namespace glimmerdeck::ui
