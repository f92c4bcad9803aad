/*
 * Draws the tray icon in code, so it needs no image file and takes its colour from the palette.
 * statusIcon() calls drawStatusIcon() for two thicknesses and puts both pictures in one QIcon.
 * Every length in a picture is a fraction of its side.
 */
#include "app/shell/StatusIcon.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>

namespace glimmerdeck::app {

QImage drawStatusIcon(qreal panelThickness, const QColor& colour) {
    // Three units stay free on either side, but the side never falls below 14: a thickness of 22
    // gives 16, and 18 gives 14, not 12.
    const qreal s = std::max(panelThickness - 6, qreal(14));
    const int side = static_cast<int>(std::ceil(s));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // At a side of 16 the stroke is 1.76 wide; the floor of 1.4 takes over below about 12.7.
    const qreal w = std::max(0.11 * s, 1.4);
    painter.setPen(QPen(colour, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);

    // The inset leaves room for half the stroke: at 16, the line's centre lies 1.92 from the edge
    // and its outer side 1.04, so nothing is cut off.
    const qreal c = 0.12 * s;
    const QRectF frame(c, c, s - 2 * c, s - 2 * c);
    const qreal u = 0.24 * s;
    // Each bracket: along the edge toward the corner, then away from it; stroked on its own.
    const auto bracket = [&](QPointF corner, qreal dx, qreal dy) {
        QPainterPath path(corner + QPointF(dx * u, 0));
        path.lineTo(corner);
        path.lineTo(corner + QPointF(0, dy * u));
        painter.drawPath(path);
    };
    bracket(frame.topLeft(), 1, 1);
    bracket(frame.topRight(), -1, 1);
    bracket(frame.bottomLeft(), 1, -1);
    bracket(frame.bottomRight(), -1, -1);

    const QRectF body((s - 0.34 * s) / 2, (s - 0.46 * s) / 2, 0.34 * s, 0.46 * s);
    painter.drawRoundedRect(body, 0.9 * w, 0.9 * w);
    return image;
}

QIcon statusIcon() {
    constexpr qreal panelThickness = 22;
    const QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(drawStatusIcon(panelThickness, colour)));
    icon.addPixmap(QPixmap::fromImage(drawStatusIcon(2 * panelThickness, colour)));
    return icon;
}

} // namespace glimmerdeck::app
