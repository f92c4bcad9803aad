#include "ui/gallery/ScreenshotThumbnailCellPainter.h"

#include "ui/gallery/ScreenshotThumbnailCellController.h"
#include "ui/images/ScreenshotAccessibilityDescription.h"
#include "ui/images/ScreenshotPlaceholderSurface.h"
#include "ui/widgets/InlineRasterBands.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace glimmerdeck::ui {

namespace {

QPainterPath thumbnailCellRoundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The "hidden" symbol: a filled eye with a ring cut around its pupil, struck through, within `box`.
QPainterPath thumbnailCellHiddenSymbol(const QRectF& box) {
    const double w = box.width();
    const double h = box.height();
    const QPointF c = box.center();
    QPainterPath eye;
    eye.moveTo(box.left(), c.y());
    eye.cubicTo(box.left() + w * 0.22, c.y() - h * 0.62, box.right() - w * 0.22, c.y() - h * 0.62, box.right(), c.y());
    eye.cubicTo(box.right() - w * 0.22, c.y() + h * 0.62, box.left() + w * 0.22, c.y() + h * 0.62, box.left(), c.y());
    eye.closeSubpath();
    QPainterPath iris;
    iris.addEllipse(c, w * 0.24, w * 0.24);
    QPainterPath pupil;
    pupil.addEllipse(c, w * 0.13, w * 0.13);
    QPainterPath slash;
    slash.moveTo(box.left() + w * 0.12, box.top() + h * 0.08);
    slash.lineTo(box.right() - w * 0.12, box.bottom() - h * 0.08);
    QPainterPathStroker gap;
    gap.setWidth(w * 0.22);
    gap.setCapStyle(Qt::RoundCap);
    QPainterPathStroker line;
    line.setWidth(w * 0.11);
    line.setCapStyle(Qt::RoundCap);
    return eye.subtracted(iris).united(pupil).subtracted(gap.createStroke(slash)).united(line.createStroke(slash));
}

// A translucent fill down the cell, in bands that stay on this thread (InlineRasterBands.h).
void paintThumbnailCellVerticalRun(QPainter& painter, const QRectF& run, const QColor& colour) {
    paintInInlineRasterBands(painter, run, [&](const QRectF& band) { painter.fillRect(band, colour); });
}

// `frame` filled to its rounded outline: the two rounded caps as paths and the straight part between
// them in bands, for the same reason.
void paintThumbnailCellRoundedFill(QPainter& painter, const QRectF& frame, double radius, const QColor& colour) {
    const QRectF& f = frame;
    const double d = 2 * radius;
    // The caps reach the whole points where the runs start and end.
    const double upper = std::min(std::ceil(f.top() + radius), f.center().y());
    const double lower = std::max(std::floor(f.bottom() - radius), upper);
    QPainterPath caps;
    caps.moveTo(f.left(), upper);
    caps.arcTo(QRectF(f.left(), f.top(), d, d), 180, -90);
    caps.arcTo(QRectF(f.right() - d, f.top(), d, d), 90, -90);
    caps.lineTo(f.right(), upper);
    caps.closeSubpath();
    caps.moveTo(f.left(), lower);
    caps.arcTo(QRectF(f.left(), f.bottom() - d, d, d), 180, 90);
    caps.arcTo(QRectF(f.right() - d, f.bottom() - d, d, d), 270, 90);
    caps.lineTo(f.right(), lower);
    caps.closeSubpath();
    painter.fillPath(caps, colour);
    paintThumbnailCellVerticalRun(painter, QRectF(f.left(), upper, f.width(), lower - upper), colour);
}

// `image`'s part `source` scaled smoothly into `frame`, clipped to its rounded outline: the rounded
// caps through the outline, the straight part between them in bands of the same drawing, for the same
// reason as above; every band draws the same transform, so they meet without a seam.
void paintThumbnailCellPicture(QPainter& painter, const QRectF& frame, const QImage& image, const QRectF& source) {
    const QRectF& f = frame;
    const double upper = std::min(std::ceil(f.top() + ScreenshotThumbnailCellPainter::cornerRadius), f.center().y());
    const double lower = std::max(std::floor(f.bottom() - ScreenshotThumbnailCellPainter::cornerRadius), upper);
    const QPainterPath outline = thumbnailCellRoundedRect(f, ScreenshotThumbnailCellPainter::cornerRadius);
    const auto drawCap = [&](const QRectF& band) {
        painter.save();
        painter.setClipRect(band, Qt::IntersectClip);
        painter.setClipPath(outline, Qt::IntersectClip);
        drawScaledImageRows(painter, f, image, source, band);
        painter.restore();
    };
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawCap(QRectF(f.left(), f.top(), f.width(), upper - f.top()));
    paintInInlineRasterBands(painter, QRectF(f.left(), upper, f.width(), lower - upper),
                             [&](const QRectF& band) { drawScaledImageRows(painter, f, image, source, band); });
    drawCap(QRectF(f.left(), lower, f.width(), f.bottom() - lower));
    painter.restore();
}

// A line of `width` inside the rounded outline of `frame`: the straight runs as rectangles and the
// corners as arcs, which the raster engine draws at a fraction of a rounded stroke's cost. The line
// lies on the whole points just around the frame, covering the picture's partly drawn edge pixels: a
// translucent run down a fractional column has to be rasterised with coverage, which costs about as
// much as the cell's picture.
void paintThumbnailCellOutline(QPainter& painter, const QRectF& frame, double radius, double width, const QColor& colour) {
    const QRectF f(QPointF(std::floor(frame.left()), std::floor(frame.top())),
                   QPointF(std::ceil(frame.right()), std::ceil(frame.bottom())));
    painter.fillRect(QRectF(f.left() + radius, f.top(), f.width() - 2 * radius, width), colour);
    painter.fillRect(QRectF(f.left() + radius, f.bottom() - width, f.width() - 2 * radius, width), colour);
    paintThumbnailCellVerticalRun(painter, QRectF(f.left(), f.top() + radius, width, f.height() - 2 * radius), colour);
    paintThumbnailCellVerticalRun(painter, QRectF(f.right() - width, f.top() + radius, width, f.height() - 2 * radius), colour);
    const double half = width / 2;
    const QRectF inner = f.adjusted(half, half, -half, -half);
    const double side = 2 * (radius - half);
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(inner.left(), inner.top(), side, side), 90 * 16, 90 * 16);
    painter.drawArc(QRectF(inner.right() - side, inner.top(), side, side), 0, 90 * 16);
    painter.drawArc(QRectF(inner.left(), inner.bottom() - side, side, side), 180 * 16, 90 * 16);
    painter.drawArc(QRectF(inner.right() - side, inner.bottom() - side, side, side), 270 * 16, 90 * 16);
}

} // namespace

ScreenshotThumbnailCellPainter::ScreenshotThumbnailCellPainter(Dependencies dependencies)
    : m_dependencies(std::move(dependencies)) {}

QRectF ScreenshotThumbnailCellPainter::menuButtonRect(const QRectF& frame) {
    return QRectF(frame.right() - menuButtonInset - menuButtonSide, frame.top() + menuButtonInset, menuButtonSide,
                  menuButtonSide);
}

QRectF ScreenshotThumbnailCellPainter::sourceRect(const QSizeF& imageSize, const QSizeF& frameSize) {
    const QRectF whole(QPointF(0, 0), imageSize);
    if (frameSize.width() <= 0 || frameSize.height() <= 0 || imageSize.width() <= 0 || imageSize.height() <= 0) return whole;
    const double frameRatio = frameSize.width() / frameSize.height();
    if (imageSize.width() / imageSize.height() > frameRatio) {
        const double width = imageSize.height() * frameRatio;
        return QRectF((imageSize.width() - width) / 2, 0, width, imageSize.height());
    }
    return QRectF(0, 0, imageSize.width(), imageSize.width() / frameRatio);
}

ScreenshotThumbnailCellPainter::Face ScreenshotThumbnailCellPainter::faceFor(const GalleryGridCellPaint& cell) const {
    if (m_dependencies.faceFor) return m_dependencies.faceFor(cell);
    const auto* controller = dynamic_cast<const ScreenshotThumbnailCellController*>(cell.controller);
    if (!controller) return {};
    return Face{controller->loader().phase(), ScreenshotThumbnailCellController::placeholderPhase(controller),
                ScreenshotThumbnailCellController::pictureCopy(controller),
                ScreenshotThumbnailCellController::pulsePeakCopy(controller)};
}

void ScreenshotThumbnailCellPainter::paintCell(QPainter& painter, const GalleryGridCellPaint& cell) const {
    const QString& id = cell.item.id;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintSurface(painter, cell);
    if (m_dependencies.isHidden && m_dependencies.isHidden(id)) paintHiddenOverlay(painter, cell.frame);
    const double buttonOpacity = m_dependencies.menuButtonOpacity ? m_dependencies.menuButtonOpacity(id) : (cell.hovered ? 1 : 0);
    if (buttonOpacity > 0) paintMenuButton(painter, cell.frame, cell.palette, std::min(buttonOpacity, 1.0));
    if (m_dependencies.isSelected && m_dependencies.isSelected(id)) paintSelectionRing(painter, cell.frame, cell.palette);
    painter.restore();
}

// The placeholder is its rest face with its peak face over it at the pulse's opacity: both faces stay
// in copies, so a frame of the pulse is two block copies rather than the card drawn again. The pulse
// changes only translucent fills, so the blend gives the same pixels within a step of rounding, but on the
// card's antialiased edge, where the blend of two coverages differs by a step or two at most.
void ScreenshotThumbnailCellPainter::paintSurface(QPainter& painter, const GalleryGridCellPaint& cell) const {
    const Face face = faceFor(cell);
    const bool loading = face.phase.kind() == BrowseImagePhase::Case::loading;
    const QImage image = loading ? QImage() : face.phase.image();
    const auto draw = [&](QPainter& into, double pulse) { paintSurfaceFace(into, cell.frame, cell.palette, loading, image, pulse); };
    const double pulse = loading ? face.placeholderPhase : 0;
    if (!face.pictureCopy || (pulse > 0 && !face.pulsePeakCopy)) {
        draw(painter, pulse);
        return;
    }
    constexpr qint64 placeholderKey = -1;
    constexpr qint64 plainKey = -2;
    const qint64 content = loading ? placeholderKey : image.isNull() ? plainKey : image.cacheKey();
    const qint64 style = cell.palette.cacheKey();
    face.pictureCopy->paint(painter, cell.frame, content, style, [&](QPainter& into) { draw(into, 0); }, cell.budget);
    if (pulse <= 0) return;
    painter.save();
    painter.setOpacity(painter.opacity() * std::min(pulse, 1.0));
    face.pulsePeakCopy->paint(painter, cell.frame, placeholderKey, style, [&](QPainter& into) { draw(into, 1); });
    painter.restore();
}

void ScreenshotThumbnailCellPainter::paintSurfaceFace(QPainter& painter, const QRectF& frame, const QPalette& palette,
                                                      bool loading, const QImage& image, double pulse) {
    if (loading) {
        ScreenshotPlaceholderSurface::paint(painter, frame, ScreenshotPlaceholderSurface::Style::thumbnail, palette, pulse);
    } else if (!image.isNull()) {
        // The picture fills the whole surface, so the surface's own colour never shows beneath it.
        paintThumbnailCellPicture(painter, frame, image, sourceRect(QSizeF(image.size()), frame.size()));
    } else {
        paintThumbnailCellRoundedFill(painter, frame, cornerRadius, palette.color(QPalette::Base));
    }
    QColor border = palette.color(QPalette::WindowText);
    border.setAlphaF(0.1f);
    paintThumbnailCellOutline(painter, frame, cornerRadius, borderWidth, border);
}

void ScreenshotThumbnailCellPainter::paintHiddenOverlay(QPainter& painter, const QRectF& frame) {
    paintThumbnailCellRoundedFill(painter, frame, cornerRadius, QColor(0, 0, 0, 77));
    constexpr double symbol = 16;
    constexpr double padding = 6;
    const double side = symbol + 2 * padding;
    const QRectF badge(frame.right() - badgeInset - side, frame.bottom() - badgeInset - side, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 153));
    painter.drawEllipse(badge);
    static const QPainterPath hiddenSymbol = thumbnailCellHiddenSymbol(QRectF(0, 0, symbol, symbol));
    painter.fillPath(hiddenSymbol.translated(badge.topLeft() + QPointF(padding, padding)), Qt::white);
}

void ScreenshotThumbnailCellPainter::paintSelectionRing(QPainter& painter, const QRectF& frame, const QPalette& palette) {
    paintThumbnailCellOutline(painter, frame, cornerRadius, selectionRingWidth, palette.color(QPalette::Highlight));
}

void ScreenshotThumbnailCellPainter::paintMenuButton(QPainter& painter, const QRectF& frame, const QPalette& palette,
                                                     double opacity) {
    const QRectF button = menuButtonRect(frame);
    painter.save();
    painter.setOpacity(opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 20));
    painter.drawEllipse(button.translated(0, 1).adjusted(-1, -1, 1, 1));
    QColor material = palette.color(QPalette::Window);
    material.setAlphaF(0.92f);
    painter.setBrush(material);
    painter.drawEllipse(button);
    painter.setBrush(palette.color(QPalette::WindowText));
    constexpr double dot = 2.4;
    constexpr double pitch = 4.4;
    for (int i = -1; i <= 1; ++i) painter.drawEllipse(button.center() + QPointF(i * pitch, 0), dot / 2, dot / 2);
    painter.restore();
}

std::optional<GalleryGridCellRegion> ScreenshotThumbnailCellPainter::hitRegion(const QRectF& frame, const QPointF& point) const {
    if (menuButtonRect(frame).contains(point)) return GalleryGridCellRegion::menuButton;
    return std::nullopt;
}

QString ScreenshotThumbnailCellPainter::regionToolTip(GalleryGridCellRegion region) const {
    switch (region) {
    case GalleryGridCellRegion::menuButton:
        return QCoreApplication::translate("ScreenshotThumbnailCellPainter", "More Actions");
    }
    return {};
}

QString ScreenshotThumbnailCellPainter::description(const GalleryGridRenderedItem& item) const {
    const auto screenshot = m_dependencies.screenshotFor ? m_dependencies.screenshotFor(item.id) : std::nullopt;
    if (!screenshot) return {};
    const int total = m_dependencies.itemCount ? m_dependencies.itemCount() : item.currentIndex + 1;
    return screenshotAccessibilityDescription(item.currentIndex + 1, total, *screenshot, m_dependencies.photosLibraryName);
}

QString ScreenshotThumbnailCellPainter::accessibleName(const GalleryGridRenderedItem& item) const {
    return QCoreApplication::translate("ScreenshotThumbnailCellPainter", "Open %1").arg(description(item));
}

QString ScreenshotThumbnailCellPainter::accessibleValue(const GalleryGridRenderedItem& item) const {
    const bool hidden = m_dependencies.isHidden && m_dependencies.isHidden(item.id);
    return hidden ? QCoreApplication::translate("ScreenshotThumbnailCellPainter", "Hidden")
                  : QCoreApplication::translate("ScreenshotThumbnailCellPainter", "Visible");
}

bool ScreenshotThumbnailCellPainter::accessibleSelected(const GalleryGridRenderedItem& item) const {
    return m_dependencies.isSelected && m_dependencies.isSelected(item.id);
}

QString ScreenshotThumbnailCellPainter::menuButtonAccessibleName(const GalleryGridRenderedItem& item) const {
    return QCoreApplication::translate("ScreenshotThumbnailCellPainter", "Actions for %1").arg(description(item));
}

} // namespace glimmerdeck::ui
