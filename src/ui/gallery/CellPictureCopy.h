#pragma once

#include "ui/gallery/CellDrawBudget.h"
#include "ui/widgets/InlineRasterBands.h"

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace glimmerdeck::ui {

// A cell's face drawn once over the device pixels it covers and copied at each paint after. A scaled,
// clipped or antialiased draw costs the raster engine a filtered span pass per line, every paint; a copy
// of whole device pixels to the same fraction of a pixel is a block move, the same pixels. It draws
// again when the content or style key, the area's size, the device scale or the area's offset within a
// point or a device pixel changes (a scroll by whole points at a whole scale keeps it). Main thread only.
class CellPictureCopy {
public:
    // Paints what `draw(QPainter&)` paints for `area`, in the painter's own coordinates and at most a
    // point around it, from the copy when it still holds it. A painter that rotates, shears or scales
    // unevenly gets `draw` itself. With a `budget` that is spent, a copy of an earlier face at the same
    // scale is shown in the area instead, and the area deferred.
    template <typename Draw>
    void paint(QPainter& painter, const QRectF& area, qint64 contentKey, qint64 styleKey, Draw&& draw,
               CellDrawBudget* budget = nullptr);
    // Gives the copy's memory back.
    void clear() {
        m_key.reset();
        m_picture = QImage();
    }
    bool holdsPicture() const { return !m_picture.isNull(); }

private:
    struct Key {
        qint64 content = 0;
        qint64 style = 0;
        QSizeF size;
        QPoint pointOffset;  // within the first point, in 1/256 point
        QPoint deviceOffset; // within the first device pixel, in 1/256 pixel
        double scale = 1;
        friend bool operator==(const Key&, const Key&) = default;
    };

    std::optional<Key> m_key;
    QImage m_picture;
};

template <typename Draw>
void CellPictureCopy::paint(QPainter& painter, const QRectF& area, qint64 contentKey, qint64 styleKey, Draw&& draw,
                            CellDrawBudget* budget) {
    const QTransform toDevice = painter.deviceTransform();
    const double scale = toDevice.m11();
    if (toDevice.type() > QTransform::TxScale || scale != toDevice.m22() || scale <= 0 || area.isEmpty()) {
        draw(painter);
        return;
    }
    const auto fraction = [](const QPointF& at) {
        return QPoint(qRound((at.x() - std::floor(at.x())) * 256), qRound((at.y() - std::floor(at.y())) * 256));
    };
    const QRectF device = toDevice.mapRect(area.adjusted(-1, -1, 1, 1));
    const QPoint first(int(std::floor(device.left())), int(std::floor(device.top())));
    const QSize pixels(int(std::ceil(device.right())) - first.x(), int(std::ceil(device.bottom())) - first.y());
    const Key key{contentKey, styleKey, area.size(), fraction(area.topLeft()), fraction(toDevice.map(area.topLeft())), scale};
    const QTransform fromDevice = toDevice.inverted();
    if (m_key != key && budget && m_key && m_key->scale == scale && !budget->allowsDrawing()) {
        const QRectF target = fromDevice.mapRect(QRectF(first, pixels));
        const QRectF source(QPointF(0, 0), QSizeF(m_picture.size()));
        paintInInlineRasterBands(painter, target, [&](const QRectF& band) { drawScaledImageRows(painter, target, m_picture, source, band); });
        budget->defer(area);
        return;
    }
    if (m_key != key) {
        QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(scale);
        picture.fill(Qt::transparent);
        QPainter drawing(&picture);
        drawing.setRenderHints(painter.renderHints());
        // The painter's own coordinates, shifted so that its device pixel `first` is the copy's first.
        drawing.setTransform(QTransform::fromTranslate((toDevice.dx() - first.x()) / scale, (toDevice.dy() - first.y()) / scale));
        draw(drawing);
        drawing.end();
        m_picture = std::move(picture);
        m_key = key;
    }
    // In bands of 24 device lines: under a clip that is not one rectangle the copy is a span blend,
    // which a taller band would hand to the engine's pool (InlineRasterBands.h).
    constexpr int bandLines = 24;
    for (int top = 0; top < pixels.height(); top += bandLines) {
        const int lines = std::min(bandLines, pixels.height() - top);
        const QRectF target = fromDevice.mapRect(QRectF(first.x(), first.y() + top, pixels.width(), lines));
        painter.drawImage(target, m_picture, QRectF(0, top, pixels.width(), lines));
    }
}

} // namespace glimmerdeck::ui
