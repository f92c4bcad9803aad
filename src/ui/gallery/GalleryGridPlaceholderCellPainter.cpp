/*
 * Paints a cell as the picture its lookup returns, cropped to the frame and clipped to rounded
 * corners, or as the placeholder surface while there is no picture. The lookup is asked on each
 * paint, and nothing is kept between cells.
 */
#include "ui/gallery/GalleryGridPlaceholderCellPainter.h"
#include "ui/images/ScreenshotPlaceholderSurface.h"
#include "ui/widgets/InlineRasterBands.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

namespace glimmerdeck::ui {

namespace {

// The part of `image` with the aspect ratio of `frame`, centred: the frame shows the clamped ratio
// the layout used, so a very wide or tall picture is cropped rather than squashed.
QRectF galleryPlaceholderSourceRect(const QImage& image, const QRectF& frame) {
    const QRectF whole(QPointF(0, 0), QSizeF(image.size()));
    // An empty frame or image would divide by zero below.
    if (frame.width() <= 0 || frame.height() <= 0 || image.height() <= 0) return whole;
    const double frameRatio = frame.width() / frame.height();
    const double imageRatio = whole.width() / whole.height();
    // Too wide: the full height stays and the sides go. A 400 × 100 image in a 200 × 100 frame
    // shows x from 100 to 300.
    if (imageRatio > frameRatio) {
        const double width = whole.height() * frameRatio;
        return QRectF((whole.width() - width) / 2, 0, width, whole.height());
    }
    // Too tall or equal: the full width stays. A 100 × 400 image in a 100 × 200 frame shows y from
    // 100 to 300.
    const double height = whole.width() / frameRatio;
    return QRectF(0, (whole.height() - height) / 2, whole.width(), height);
}

} // namespace

GalleryGridPlaceholderCellPainter::GalleryGridPlaceholderCellPainter(PictureLookup pictureFor)
    : m_pictureFor(std::move(pictureFor)) {}

void GalleryGridPlaceholderCellPainter::paintCell(QPainter& painter, const GalleryGridCellPaint& cell) const {
    const Picture picture = m_pictureFor ? m_pictureFor(cell) : Picture{};
    if (picture.image.isNull()) {
        ScreenshotPlaceholderSurface::paint(painter, cell.frame, ScreenshotPlaceholderSurface::Style::thumbnail, cell.palette,
                                            picture.placeholderPhase);
        return;
    }
    QPainterPath outline;
    outline.addRoundedRect(cell.frame, cornerRadius, cornerRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Intersecting keeps the clip the grid has set on the painter; replacing it would let the cell
    // draw outside the region being repainted.
    painter.setClipPath(outline, Qt::IntersectClip);
    const QRectF source = galleryPlaceholderSourceRect(picture.image, cell.frame);
    // Every band gets the same whole frame and source, so the scaling does not shift from one band
    // to the next.
    paintInInlineRasterBands(painter, cell.frame, [&](const QRectF& band) {
        drawScaledImageRows(painter, cell.frame, picture.image, source, band);
    });
    painter.restore();
}

QString GalleryGridPlaceholderCellPainter::accessibleName(const GalleryGridRenderedItem& item) const {
    // Spoken positions count from 1, while currentIndex counts from 0.
    return QCoreApplication::translate("GalleryGridPlaceholderCellPainter", "Screenshot %1").arg(item.currentIndex + 1);
}

} // namespace glimmerdeck::ui
