#pragma once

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

// A cell's picture drawn once over the device pixels it covers and copied at each paint after. A
// scaled, clipped draw costs the raster engine a filtered span pass per line, every paint; a copy of
// whole device pixels to the same fraction of a pixel is a block move, the same pixels. It draws again
// when the content key, the area's size, the device scale or the area's offset within a device pixel
// changes (a scroll by whole points at a whole scale keeps it). Main thread only.
class CellPictureCopy {
public:
    // Paints what `draw(QPainter&, QRectF area)` paints into `area`, from the copy when it still holds
    // it. A painter that rotates, shears or scales unevenly gets `draw` itself.
    template <typename Draw>
    void paint(QPainter& painter, const QRectF& area, qint64 contentKey, Draw&& draw);
    // Gives the copy's memory back.
    void clear() {
        m_key.reset();
        m_picture = QImage();
    }
    bool holdsPicture() const { return !m_picture.isNull(); }

private:
    struct Key {
        qint64 content = 0;
        QSizeF size;
        QPoint offset; // within the first device pixel, in 1/256 pixel
        double scale = 1;
        friend bool operator==(const Key&, const Key&) = default;
    };

    std::optional<Key> m_key;
    QImage m_picture;
};

template <typename Draw>
void CellPictureCopy::paint(QPainter& painter, const QRectF& area, qint64 contentKey, Draw&& draw) {
    const QTransform toDevice = painter.deviceTransform();
    const double scale = toDevice.m11();
    if (toDevice.type() > QTransform::TxScale || scale != toDevice.m22() || scale <= 0 || area.isEmpty()) {
        draw(painter, area);
        return;
    }
    const QRectF device = toDevice.mapRect(area);
    const QPoint first(int(std::floor(device.left())), int(std::floor(device.top())));
    const QSize pixels(int(std::ceil(device.right())) - first.x(), int(std::ceil(device.bottom())) - first.y());
    const QPointF offset = device.topLeft() - QPointF(first);
    const Key key{contentKey, area.size(), QPoint(qRound(offset.x() * 256), qRound(offset.y() * 256)), scale};
    if (m_key != key) {
        QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(scale);
        picture.fill(Qt::transparent);
        QPainter drawing(&picture);
        drawing.setRenderHints(painter.renderHints());
        draw(drawing, QRectF(offset / scale, area.size()));
        drawing.end();
        m_picture = std::move(picture);
        m_key = key;
    }
    // In bands of 24 device lines: under a clip that is not one rectangle the copy is a span blend,
    // which a taller band would hand to the engine's pool (InlineRasterBands.h).
    const QTransform fromDevice = toDevice.inverted();
    constexpr int bandLines = 24;
    for (int top = 0; top < pixels.height(); top += bandLines) {
        const int lines = std::min(bandLines, pixels.height() - top);
        const QRectF target = fromDevice.mapRect(QRectF(first.x(), first.y() + top, pixels.width(), lines));
        painter.drawImage(target, m_picture, QRectF(0, top, pixels.width(), lines));
    }
}

} // namespace glimmerdeck::ui
