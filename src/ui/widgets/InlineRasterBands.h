#pragma once

#include <QPaintDevice>
#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace glimmerdeck::ui {

// The raster paint engine hands a blend of 96 spans or more (a scaled image, a translucent, gradient or
// antialiased fill, a tall stroke) to its own thread pool and waits for it; on a busy machine those
// threads come late and the main thread stalls for tens of milliseconds. A rectangle's line is one span,
// or two or three with antialiased fractional edges; an antialiased path's line a few more. A band of
// at most `deviceLines` device lines, and the one a fractional edge adds, stays on the painting thread
// when `deviceLines` times the spans a line holds stays under 96.
inline double inlineRasterBandHeight(const QPainter& painter, double deviceLines = 24) {
    const double ratio = painter.device() ? std::max(painter.device()->devicePixelRatio(), 1.0) : 1.0;
    return std::max(std::floor(deviceLines / ratio), 1.0);
}

// Calls `draw` once for each band of `area`, the painter clipped to it. Bands meet on whole points (whole
// device lines), so no pixel is partly covered by two of them and blended twice.
template <typename Draw>
void paintInInlineRasterBands(QPainter& painter, const QRectF& area, Draw&& draw, double deviceLines = 24) {
    const double height = inlineRasterBandHeight(painter, deviceLines);
    for (double top = area.top(); top < area.bottom();) {
        const double end = std::min(std::floor(top) + height, area.bottom());
        painter.save();
        painter.setClipRect(QRectF(area.left(), top, area.width(), end - top), Qt::IntersectClip);
        draw(QRectF(area.left(), top, area.width(), end - top));
        painter.restore();
        top = end;
    }
}

// `image`'s part `source` scaled into `target` as drawImage would, but only its rows that `band` crosses,
// and two more on each side, where the part's clamped edge falls outside the band: under a path clip the
// engine blends every line of the rectangle it draws, clipped away or not. The caller clips to `band`.
inline void drawScaledImageRows(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source,
                                const QRectF& band) {
    const QRectF rows = QRectF(target.left(), band.top() - 2, target.width(), band.height() + 4).intersected(target);
    if (rows.isEmpty() || target.height() <= 0) return;
    const double scale = source.height() / target.height();
    painter.drawImage(rows, image,
                      QRectF(source.left(), source.top() + (rows.top() - target.top()) * scale, source.width(),
                             rows.height() * scale));
}

} // namespace glimmerdeck::ui
