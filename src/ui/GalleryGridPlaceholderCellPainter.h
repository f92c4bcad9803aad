#pragma once

#include "ui/GalleryGridCellPainter.h"

#include <QImage>

#include <functional>

namespace glimmerdeck::ui {

// The plain cell: a rounded placeholder in a faint tint of the palette's text colour, filled by the
// item's image when `imageFor` has one (cropped to the frame's aspect ratio, never stretched).
class GalleryGridPlaceholderCellPainter final : public GalleryGridCellPainter {
public:
    // Main thread, never decodes: the image to show in a cell (its item, its controller), or a null image.
    using ImageLookup = std::function<QImage(const GalleryGridCellPaint& cell)>;

    static constexpr double cornerRadius = 8;

    explicit GalleryGridPlaceholderCellPainter(ImageLookup imageFor = {});

    void paintCell(QPainter& painter, const GalleryGridCellPaint& cell) const override;
    // "Screenshot <position>", counted from 1.
    QString accessibleName(const GalleryGridRenderedItem& item) const override;

private:
    ImageLookup m_imageFor;
};

} // namespace glimmerdeck::ui
