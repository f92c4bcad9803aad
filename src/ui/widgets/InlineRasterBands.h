#pragma once

#include <QPaintDevice>
#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace glimmerdeck::ui {

// The raster paint engine hands a blend of 48 scan lines or more (a scaled image, a translucent, gradient
// or antialiased fill, a tall stroke) to its own thread pool and waits for it; on a busy machine those
// threads come late and the main thread stalls for tens of milliseconds. A band of at most 40 device
// lines, and the one a fractional edge adds, stays on the painting thread.
inline double inlineRasterBandHeight(const QPainter& painter) {
    constexpr double inlineDeviceLines = 40;
    const double ratio = painter.device() ? std::max(painter.device()->devicePixelRatio(), 1.0) : 1.0;
    return std::max(std::floor(inlineDeviceLines / ratio), 1.0);
}

// Calls `draw` once for each band of `area`, the painter clipped to it. Bands meet on whole points (whole
// device lines), so no pixel is partly covered by two of them and blended twice.
template <typename Draw>
void paintInInlineRasterBands(QPainter& painter, const QRectF& area, Draw&& draw) {
    const double height = inlineRasterBandHeight(painter);
    for (double top = area.top(); top < area.bottom();) {
        const double end = std::min(std::floor(top) + height, area.bottom());
        painter.save();
        painter.setClipRect(QRectF(area.left(), top, area.width(), end - top), Qt::IntersectClip);
        draw(QRectF(area.left(), top, area.width(), end - top));
        painter.restore();
        top = end;
    }
}

} // namespace glimmerdeck::ui
