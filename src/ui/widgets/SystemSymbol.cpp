/*
 * Looks up symbols by name and paints them as strokes and fills on a grid of 16 by 16 units with y
 * pointing down. paintSystemSymbol fits that grid into the caller's rectangle and sets a pen in
 * the wanted colour; the large switch then draws with that pen, and the helpers for filled parts
 * read their colour from it. The switch therefore depends on the transform and pen being set
 * first. systemSymbolIcon sends the same drawing into two pixmaps. A new symbol needs an
 * enumerator, a case in the switch and an entry in the name table.
 */
#include "ui/widgets/SystemSymbol.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace glimmerdeck::ui {
namespace {

// Grid helpers of the symbols with filled parts: a dot and a four-pointed star in the pen's colour.
void systemSymbolDot(QPainter& p, const QPointF& centre, double radius) {
    // The colour is read before the pen is dropped, since setPen(Qt::NoPen) installs a fresh black
    // pen. Save and restore keep the brush and the missing pen from reaching the outlines drawn
    // next, which need a pen and no brush.
    p.save();
    p.setBrush(p.pen().color());
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, radius, radius);
    p.restore();
}

// The open box and the upright shaft of the share and save symbols; the arrowhead is theirs.
void systemSymbolTrayAndShaft(QPainter& p) {
    // The box stays open at the top between x 5.5 and 10.5, around the shaft. The array is a
    // temporary that lives until the call has returned, and the last argument must equal its
    // number of points.
    p.drawPolyline(std::array{QPointF(5.5, 6), QPointF(3, 6), QPointF(3, 14.5), QPointF(13, 14.5), QPointF(13, 6),
                              QPointF(10.5, 6)}
                       .data(),
                   6);
    // The shaft runs from y 1.5 to 10, and the arrowheads in the switch put their tip on one of
    // these two ends, so moving an end means moving the matching head.
    p.drawLine(QPointF(8, 1.5), QPointF(8, 10));
}

// Four curves run from tip to tip and bend in towards the centre. Their control points are not on
// the outline: with r 3.1 they lie 0.93 from the centre on each axis, while the middle of the
// curve passes at 0.4 r, which is 1.24.
void systemSymbolSparkle(QPainter& p, const QPointF& c, double r) {
    QPainterPath star;
    // The waist stays a third of the radius wide, so the star reads at small sizes.
    const double w = r * 0.3;
    star.moveTo(c.x(), c.y() - r);
    star.quadTo(QPointF(c.x() + w, c.y() - w), QPointF(c.x() + r, c.y()));
    star.quadTo(QPointF(c.x() + w, c.y() + w), QPointF(c.x(), c.y() + r));
    star.quadTo(QPointF(c.x() - w, c.y() + w), QPointF(c.x() - r, c.y()));
    star.quadTo(QPointF(c.x() - w, c.y() - w), QPointF(c.x(), c.y() - r));
    p.save();
    p.setBrush(p.pen().color());
    p.setPen(Qt::NoPen);
    p.drawPath(star);
    p.restore();
}

// Two mirrored curves share the corners (1, 8) and (15, 8). Control points at y 3 and 13 bring the
// lids only to y 4.25 and 11.75, which is the height a pupil has to fit into.
QPainterPath systemSymbolEyeOutline() {
    QPainterPath eye;
    eye.moveTo(1, 8);
    eye.cubicTo(QPointF(4, 3), QPointF(12, 3), QPointF(15, 8));
    eye.cubicTo(QPointF(12, 13), QPointF(4, 13), QPointF(1, 8));
    eye.closeSubpath();
    return eye;
}

// An arc of `bounds` from `start` degrees over `sweep` (negative: clockwise), ending in a filled head
// that points along the arc.
void systemSymbolArcArrow(QPainter& p, const QRectF& bounds, double start, double sweep) {
    QPainterPath arc;
    // Without this move the path would begin at the origin, and arcTo would add a line from there
    // to the arc.
    arc.arcMoveTo(bounds, start);
    arc.arcTo(bounds, start, sweep);
    p.drawPath(arc);
    // Qt counts these angles counterclockwise from three o'clock. For start 30 and sweep -300 the
    // end is -270, the top of the circle, where `along` becomes (1, 0) and the head points right;
    // a positive sweep flips the sign.
    const double end = qDegreesToRadians(start + sweep);
    const QPointF tip = arc.currentPosition();
    const double turn = sweep < 0 ? 1 : -1;
    // This is the tangent of a circle; for bounds of 12 by 11 it is a close approximation.
    const QPointF along(turn * std::sin(end), turn * std::cos(end));
    const QPointF across(-along.y(), along.x());
    p.save();
    p.setBrush(p.pen().color());
    p.setPen(Qt::NoPen);
    // The head reaches 2.2 units past the end of the arc and starts 0.8 before it, so it covers
    // the round cap of the stroke. Its base is 4.4 wide.
    p.drawPolygon(std::array{tip + along * 2.2, tip + across * 2.2 - along * 0.8, tip - across * 2.2 - along * 0.8}.data(),
                  3);
    p.restore();
}

// `shape` filled in the pen's colour with `cutout` left clear, as the filled symbols carry their mark.
void systemSymbolFilledWithCutout(QPainter& p, const QPainterPath& shape, const QPainterPath& cutout) {
    // Subtracting the mark leaves a real hole through which the background shows, so no background
    // colour has to be known. With no pen the shape is painted at its exact size, without a stroke
    // around it.
    p.save();
    p.setBrush(p.pen().color());
    p.setPen(Qt::NoPen);
    p.drawPath(shape.subtracted(cutout));
    p.restore();
}

// Turns a line into the area its stroke would cover, which can then be subtracted or united like
// any other shape. Round caps add half the width at both ends: a bar from y 4.2 to 8.8 at width
// 1.7 covers y 3.35 to 9.65.
QPainterPath systemSymbolStroked(const QPainterPath& path, double width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

// Expects the grid transform, the pen and the empty brush that paintSystemSymbol sets. A case that
// changes the painter restores it before drawing its remaining outlines. There is no default
// label, so compilers can warn about an enumerator without a case; such a value would draw
// nothing.
void paintSystemSymbolOnGrid(QPainter& p, SystemSymbol symbol) {
    switch (symbol) {
    case SystemSymbol::arrowClockwise:
        // Runs clockwise from 30 degrees to the top of the circle, leaving a gap of 60 degrees
        // that the head points into.
        systemSymbolArcArrow(p, QRectF(2.5, 2.5, 11, 11), 30, -300);
        break;
    case SystemSymbol::arrowCounterclockwise:
        // The mirror image: 150 plus 300 is 450 degrees, again the top, and the head points left.
        systemSymbolArcArrow(p, QRectF(2.5, 2.5, 11, 11), 150, 300);
        break;
    case SystemSymbol::arrowDownCircle:
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawLine(QPointF(8, 4.5), QPointF(8, 11.2));
        p.drawPolyline(std::array{QPointF(5.3, 8.6), QPointF(8, 11.3), QPointF(10.7, 8.6)}.data(), 3);
        break;
    case SystemSymbol::arrowTriangle2Circlepath:
        // The arcs start half a turn apart and run from 165 to 40 and from 345 to 220 degrees, so
        // each head points into the gap of 55 degrees before the other arc begins.
        systemSymbolArcArrow(p, QRectF(2, 2.5, 12, 11), 165, -125);
        systemSymbolArcArrow(p, QRectF(2, 2.5, 12, 11), 345, -125);
        break;
    case SystemSymbol::arrowUpRight:
        p.drawLine(QPointF(3.5, 12.5), QPointF(12.5, 3.5));
        p.drawPolyline(std::array{QPointF(5.5, 3.5), QPointF(12.5, 3.5), QPointF(12.5, 10.5)}.data(), 3);
        break;
    case SystemSymbol::checkmark:
        p.drawPolyline(std::array{QPointF(2.5, 8.5), QPointF(6.2, 12.2), QPointF(13.5, 3.8)}.data(), 3);
        break;
    case SystemSymbol::checkmarkCircleFill: {
        QPainterPath circle;
        // A filled circle is 14.4 wide because it gets no stroke. An outlined circle of 13 units
        // drawn with the 1.4 pen also reaches from 0.8 to 15.2, so both kinds look equally large.
        circle.addEllipse(QRectF(0.8, 0.8, 14.4, 14.4));
        QPainterPath mark;
        mark.moveTo(4.6, 8.3);
        mark.lineTo(7, 10.7);
        mark.lineTo(11.4, 5.4);
        systemSymbolFilledWithCutout(p, circle, systemSymbolStroked(mark, 1.7));
        break;
    }
    case SystemSymbol::bellBadge: {
        // A bell with the badge's dot on its upper right, the dot kept clear of the bell's outline.
        QPainterPath bell;
        // Neighbouring curves have their control points in line with the end they share, at (12,
        // 7), (8, 2.6) and (4, 7), so the outline has no kink there.
        bell.moveTo(2.5, 12);
        bell.lineTo(13.5, 12);
        bell.cubicTo(QPointF(12, 10.5), QPointF(12, 9), QPointF(12, 7));
        bell.cubicTo(QPointF(12, 4.3), QPointF(10.3, 2.6), QPointF(8, 2.6));
        bell.cubicTo(QPointF(5.7, 2.6), QPointF(4, 4.3), QPointF(4, 7));
        bell.cubicTo(QPointF(4, 9), QPointF(4, 10.5), QPointF(2.5, 12));
        QPainterPath dot;
        dot.addEllipse(QPointF(12.6, 3.4), 2.4, 2.4);
        QPainterPath clearing;
        // Same centre as the dot and a radius 1.2 larger, which is the width of the ring kept
        // free.
        clearing.addEllipse(QPointF(12.6, 3.4), 3.6, 3.6);
        p.save();
        QPainterPath grid;
        // One unit of margin around the grid keeps the clip from cutting strokes at its edge.
        grid.addRect(QRectF(-1, -1, 18, 18));
        // IntersectClip narrows a clip the caller may have set instead of replacing it.
        p.setClipPath(grid.subtracted(clearing), Qt::IntersectClip);
        p.drawPath(bell);
        // The clip has to end here, because it excludes the very place where the dot goes.
        p.restore();
        p.drawLine(QPointF(6.5, 14.2), QPointF(9.5, 14.2));
        // An empty cutout takes nothing away, so the helper fills the whole dot.
        systemSymbolFilledWithCutout(p, dot, QPainterPath());
        break;
    }
    case SystemSymbol::calendar:
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 12), 1.8, 1.8);
        p.drawLine(QPointF(1.5, 6), QPointF(14.5, 6));
        p.drawLine(QPointF(5, 1), QPointF(5, 3.5));
        p.drawLine(QPointF(11, 1), QPointF(11, 3.5));
        for (const QPointF day : {QPointF(5, 9), QPointF(8, 9), QPointF(11, 9), QPointF(5, 12), QPointF(8, 12)})
            systemSymbolDot(p, day, 0.8);
        break;
    case SystemSymbol::circleDotted:
        // Twelve dots around the circle.
        for (int dot = 0; dot < 12; ++dot) {
            // Steps of 30 degrees from (14.5, 8). As y grows downwards they go clockwise: dot 3
            // lands at (8, 14.5).
            const double angle = dot * 3.14159265358979 / 6;
            systemSymbolDot(p, QPointF(8 + 6.5 * std::cos(angle), 8 + 6.5 * std::sin(angle)), 0.75);
        }
        break;
    case SystemSymbol::textViewfinder:
        // The four corners of a viewfinder around three lines of text.
        p.drawPolyline(std::array{QPointF(1.5, 5), QPointF(1.5, 1.5), QPointF(5, 1.5)}.data(), 3);
        p.drawPolyline(std::array{QPointF(11, 1.5), QPointF(14.5, 1.5), QPointF(14.5, 5)}.data(), 3);
        p.drawPolyline(std::array{QPointF(1.5, 11), QPointF(1.5, 14.5), QPointF(5, 14.5)}.data(), 3);
        p.drawPolyline(std::array{QPointF(11, 14.5), QPointF(14.5, 14.5), QPointF(14.5, 11)}.data(), 3);
        p.drawLine(QPointF(4.5, 5.5), QPointF(11.5, 5.5));
        p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
        p.drawLine(QPointF(4.5, 10.5), QPointF(9, 10.5));
        break;
    case SystemSymbol::chevronLeftForwardslashChevronRight:
        p.drawPolyline(std::array{QPointF(4.5, 4.5), QPointF(1.3, 8), QPointF(4.5, 11.5)}.data(), 3);
        p.drawPolyline(std::array{QPointF(11.5, 4.5), QPointF(14.7, 8), QPointF(11.5, 11.5)}.data(), 3);
        p.drawLine(QPointF(9.4, 3), QPointF(6.6, 13));
        break;
    // drawArc counts in sixteenths of a degree, hence the factor 16. Dash 0 runs from 10 to 35
    // degrees and dash 7 from 325 to 350, which leaves 20 degrees between dashes. The round caps
    // take about 6 degrees at both ends of a gap, so about 8 stay visibly open.
    case SystemSymbol::circleDashed:
        // Eight dashes around the circle, each a little under half of its eighth.
        for (int dash = 0; dash < 8; ++dash) p.drawArc(QRectF(1.5, 1.5, 13, 13), (dash * 45 + 10) * 16, 25 * 16);
        break;
    case SystemSymbol::desktopComputer:
        p.drawRoundedRect(QRectF(1.5, 2, 13, 9), 1.5, 1.5);
        p.drawLine(QPointF(8, 11), QPointF(8, 13.8));
        p.drawLine(QPointF(5, 14), QPointF(11, 14));
        break;
    case SystemSymbol::docOnDoc:
        // Outlines have no fill and cannot hide what is behind them. The back page is therefore an
        // open line that stops on the front page's edge, at (5, 5) and (11, 11).
        p.drawPolyline(
            std::array{QPointF(5, 5), QPointF(5, 1.5), QPointF(14.5, 1.5), QPointF(14.5, 11), QPointF(11, 11)}.data(), 5);
        p.drawRoundedRect(QRectF(1.5, 5, 9.5, 9.5), 1.5, 1.5);
        break;
    case SystemSymbol::documentOnClipboard:
        // The board's top edge is left out between x 5.5 and 10.5, where the clip sits, since the
        // unfilled clip would let it show through.
        p.drawPolyline(std::array{QPointF(5.5, 2.8), QPointF(2.5, 2.8), QPointF(2.5, 14.5), QPointF(13.5, 14.5),
                                  QPointF(13.5, 2.8), QPointF(10.5, 2.8)}
                           .data(),
                       6);
        p.drawRoundedRect(QRectF(5.5, 1.5, 5, 2.8), 1, 1);
        p.drawRect(QRectF(5, 7, 6, 5));
        break;
    case SystemSymbol::ellipsisCircle:
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        for (const double x : {4.9, 8.0, 11.1}) systemSymbolDot(p, QPointF(x, 8), 0.95);
        break;
    case SystemSymbol::envelope:
        p.drawRoundedRect(QRectF(1.5, 3.5, 13, 9), 1.5, 1.5);
        p.drawPolyline(std::array{QPointF(2, 4.2), QPointF(8, 9), QPointF(14, 4.2)}.data(), 3);
        break;
    case SystemSymbol::exclamationmarkCircleFill: {
        QPainterPath circle;
        circle.addEllipse(QRectF(0.8, 0.8, 14.4, 14.4));
        QPainterPath bar;
        bar.moveTo(8, 4.2);
        bar.lineTo(8, 8.8);
        // The stroked bar ends at y 9.65 and the dot begins at 10.6, so they remain two separate
        // holes.
        QPainterPath mark = systemSymbolStroked(bar, 1.7);
        mark.addEllipse(QPointF(8, 11.6), 1, 1);
        systemSymbolFilledWithCutout(p, circle, mark);
        break;
    }
    case SystemSymbol::exclamationmarkTriangleFill: {
        QPainterPath outline;
        outline.moveTo(8, 1.5);
        outline.lineTo(14.8, 14);
        outline.lineTo(1.2, 14);
        // Closing adds the third side as a real segment. Without it the stroke below would skip
        // that side, and the triangle would grow by 0.7 on two sides only.
        outline.closeSubpath();
        // The stroke rounds the corners as the symbol's are.
        const QPainterPath triangle = outline.united(systemSymbolStroked(outline, 1.4));
        QPainterPath bar;
        bar.moveTo(8, 5.6);
        bar.lineTo(8, 9.4);
        QPainterPath mark = systemSymbolStroked(bar, 1.7);
        mark.addEllipse(QPointF(8, 11.8), 1, 1);
        systemSymbolFilledWithCutout(p, triangle, mark);
        break;
    }
    case SystemSymbol::eye:
        p.drawPath(systemSymbolEyeOutline());
        p.drawEllipse(QPointF(8, 8), 2.2, 2.2);
        break;
    case SystemSymbol::eyeSlash:
        // No pupil: the stroke would cross it and clutter the small badge.
        p.drawPath(systemSymbolEyeOutline());
        p.drawLine(QPointF(2.5, 2.5), QPointF(13.5, 13.5));
        break;
    case SystemSymbol::folder: {
        QPainterPath path;
        path.moveTo(1.5, 13.5);
        path.lineTo(1.5, 3);
        path.lineTo(6, 3);
        path.lineTo(7.5, 4.8);
        path.lineTo(14.5, 4.8);
        path.lineTo(14.5, 13.5);
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(QPointF(1.5, 6.5), QPointF(14.5, 6.5));
        break;
    }
    case SystemSymbol::folderBadgePlus: {
        // The folder leaves its lower right corner to the badge.
        QPainterPath path;
        // The path stays open, from the lower edge round to the right edge. Closing it would draw
        // a diagonal across the corner where the plus sits.
        path.moveTo(8.5, 13.5);
        path.lineTo(1.5, 13.5);
        path.lineTo(1.5, 3);
        path.lineTo(6, 3);
        path.lineTo(7.5, 4.8);
        path.lineTo(14.5, 4.8);
        path.lineTo(14.5, 8.5);
        p.drawPath(path);
        p.drawLine(QPointF(1.5, 6.5), QPointF(14.5, 6.5));
        p.drawLine(QPointF(12.5, 10), QPointF(12.5, 15));
        p.drawLine(QPointF(10, 12.5), QPointF(15, 12.5));
        break;
    }
    case SystemSymbol::gearshape: {
        // Eight teeth round a ring with a hole.
        QPainterPath gear;
        // Each tooth is a separate radial line, begun with its own moveTo, from the middle of the
        // ring's stroke at radius 4.6 out to 6.6.
        for (int tooth = 0; tooth < 8; ++tooth) {
            const double angle = tooth * 45.0;
            const double rad = qDegreesToRadians(angle);
            const QPointF inner(8 + 4.6 * std::cos(rad), 8 - 4.6 * std::sin(rad));
            const QPointF outer(8 + 6.6 * std::cos(rad), 8 - 6.6 * std::sin(rad));
            gear.moveTo(inner);
            gear.lineTo(outer);
        }
        p.save();
        QPen teeth = p.pen();
        // Teeth are 1.4 times 2.2, or 3.08 units wide. At radius 4.6 there are about 3.6 units of
        // circumference for each tooth, so a much wider pen would make them merge.
        teeth.setWidthF(teeth.widthF() * 2.2);
        // Round caps would lengthen the teeth by half their width and round them off; flat ones
        // end exactly at 6.6.
        teeth.setCapStyle(Qt::FlatCap);
        p.setPen(teeth);
        p.drawPath(gear);
        // Brings back the thin pen for the ring and the hole.
        p.restore();
        p.drawEllipse(QPointF(8, 8), 4.6, 4.6);
        p.drawEllipse(QPointF(8, 8), 1.8, 1.8);
        break;
    }
    case SystemSymbol::globe:
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawEllipse(QRectF(5, 1.5, 6, 13));
        p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        // At this height the circle is about 5.66 units wide on either side of x 8, so ends at 2.6
        // and 13.4 fall just inside its line.
        p.drawLine(QPointF(2.6, 4.8), QPointF(13.4, 4.8));
        p.drawLine(QPointF(2.6, 11.2), QPointF(13.4, 11.2));
        break;
    case SystemSymbol::infoCircle:
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        systemSymbolDot(p, QPointF(8, 4.9), 0.95);
        p.drawLine(QPointF(8, 7.3), QPointF(8, 11.6));
        break;
    case SystemSymbol::lock: {
        p.drawRoundedRect(QRectF(3.5, 7, 9, 7), 1.5, 1.5);
        QPainterPath shackle;
        shackle.moveTo(5.5, 7);
        shackle.lineTo(5.5, 4.8);
        // The arc's box has its middle at y 4.8, so the arc starts exactly where the left side
        // ends and passes clockwise over the top to (10.5, 4.8). The path is not closed, as the
        // body's upper edge already joins both sides.
        shackle.arcTo(QRectF(5.5, 2.3, 5, 5), 180, -180);
        shackle.lineTo(10.5, 7);
        p.drawPath(shackle);
        break;
    }
    case SystemSymbol::magnifyingGlass:
        p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
        // The lens is centred on (6, 6) with radius 4.5, so its line crosses the diagonal near
        // 9.18, and the handle begins just beyond that.
        p.drawLine(QPointF(9.3, 9.3), QPointF(14.5, 14.5));
        break;
    case SystemSymbol::minusCircle:
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawLine(QPointF(4.8, 8), QPointF(11.2, 8));
        break;
    case SystemSymbol::paperplaneFill: {
        // A dart pointing up and right: two filled wings with the fold left open between them, so
        // the symbol reads on any background.
        p.save();
        p.setBrush(p.pen().color());
        p.setPen(Qt::NoPen);
        // Both wings share the tip at (14.8, 1.2). Their inner corners, (6.1, 9.3) and (6.7, 9.9),
        // lie 0.6 apart on each axis, which makes the fold a thin wedge.
        p.drawPolygon(std::array{QPointF(14.8, 1.2), QPointF(1.2, 7), QPointF(6.1, 9.3)}.data(), 3);
        p.drawPolygon(std::array{QPointF(14.8, 1.2), QPointF(6.7, 9.9), QPointF(9, 14.8)}.data(), 3);
        p.restore();
        break;
    }
    case SystemSymbol::pencil: {
        QPainterPath path;
        path.moveTo(2, 14);
        path.lineTo(2.8, 10.6);
        path.lineTo(11, 2.4);
        path.lineTo(13.6, 5);
        path.lineTo(5.4, 13.2);
        path.closeSubpath();
        p.drawPath(path);
        // Both ends lie on the long sides of the body, 1.5 units per axis in from the upper
        // corners, so the line is parallel to the end edge.
        p.drawLine(QPointF(9.5, 3.9), QPointF(12.1, 6.5));
        break;
    }
    case SystemSymbol::photoOnRectangleAngled:
        // A photo in front of a second one turned a little behind it.
        p.drawPolyline(std::array{QPointF(4.6, 5), QPointF(5.3, 1.7), QPointF(14.6, 3.7), QPointF(12.9, 11.9),
                                  QPointF(12.5, 11.8)}
                           .data(),
                       5);
        // The photo behind stops on this frame, at its top edge y 5 and its right edge x 12.5.
        // Moving the frame means moving those two ends.
        p.drawRoundedRect(QRectF(1.5, 5, 11, 9.5), 1.5, 1.5);
        p.drawPolyline(std::array{QPointF(3.2, 12.8), QPointF(6, 9.6), QPointF(8.3, 11.9), QPointF(9.6, 10.6),
                                  QPointF(10.9, 12.8)}
                           .data(),
                       5);
        systemSymbolDot(p, QPointF(9.6, 7.6), 0.9);
        break;
    case SystemSymbol::photoStack:
        p.drawPolyline(
            std::array{QPointF(3.8, 5.5), QPointF(3.8, 2.5), QPointF(14.5, 2.5), QPointF(14.5, 11), QPointF(12.5, 11)}
                .data(),
            5);
        p.drawRoundedRect(QRectF(1.5, 5.5, 11, 9), 1.5, 1.5);
        p.drawPolyline(std::array{QPointF(3.2, 12.8), QPointF(6, 9.6), QPointF(8.3, 11.9), QPointF(9.6, 10.6),
                                  QPointF(10.9, 12.8)}
                           .data(),
                       5);
        systemSymbolDot(p, QPointF(9.6, 7.9), 0.9);
        break;
    case SystemSymbol::plusCircle:
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawLine(QPointF(8, 4.8), QPointF(8, 11.2));
        p.drawLine(QPointF(4.8, 8), QPointF(11.2, 8));
        break;
    case SystemSymbol::questionmarkCircle: {
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        QPainterPath hook;
        hook.moveTo(5.9, 6.1);
        // The curves meet at (10.1, 6.1) with vertical tangents on both sides, so the hook bends
        // back smoothly. It ends at (8, 9.5), straight above the dot.
        hook.cubicTo(QPointF(5.9, 3.7), QPointF(10.1, 3.7), QPointF(10.1, 6.1));
        hook.cubicTo(QPointF(10.1, 7.7), QPointF(8, 7.8), QPointF(8, 9.5));
        p.drawPath(hook);
        systemSymbolDot(p, QPointF(8, 11.7), 0.95);
        break;
    }
    case SystemSymbol::slashCircle:
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        // The ends lie about 5.4 from the centre; with the round cap's 0.7 they just reach the
        // ring, whose inner edge is at 5.8.
        p.drawLine(QPointF(4.2, 11.8), QPointF(11.8, 4.2));
        break;
    case SystemSymbol::sparkleMagnifyingGlass:
        p.drawEllipse(QRectF(1.5, 1.5, 10, 10));
        // The lens here has radius 5 around (6.5, 6.5) and crosses the diagonal near 10.04. The
        // star shares that centre, and its radius of 3.1 keeps it clear of the rim.
        p.drawLine(QPointF(10.1, 10.1), QPointF(14.5, 14.5));
        systemSymbolSparkle(p, QPointF(6.5, 6.5), 3.1);
        break;
    case SystemSymbol::squareAndArrowDown:
        systemSymbolTrayAndShaft(p);
        p.drawPolyline(std::array{QPointF(5.5, 7.5), QPointF(8, 10), QPointF(10.5, 7.5)}.data(), 3);
        break;
    case SystemSymbol::squareAndArrowUp:
        systemSymbolTrayAndShaft(p);
        p.drawPolyline(std::array{QPointF(5.5, 4), QPointF(8, 1.5), QPointF(10.5, 4)}.data(), 3);
        break;
    case SystemSymbol::stopFill: {
        QPainterPath square;
        square.addRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
        // fillPath takes its brush as an argument and draws no outline, so nothing has to be saved
        // or restored.
        p.fillPath(square, p.pen().color());
        break;
    }
    case SystemSymbol::trash:
        p.drawLine(QPointF(1.8, 3.8), QPointF(14.2, 3.8));
        p.drawPolyline(std::array{QPointF(6, 3.8), QPointF(6, 1.8), QPointF(10, 1.8), QPointF(10, 3.8)}.data(), 4);
        p.drawPolyline(std::array{QPointF(3.3, 3.8), QPointF(4.2, 14.5), QPointF(11.8, 14.5), QPointF(12.7, 3.8)}.data(),
                       4);
        p.drawLine(QPointF(6.6, 6.5), QPointF(6.8, 12));
        p.drawLine(QPointF(9.4, 6.5), QPointF(9.2, 12));
        break;
    case SystemSymbol::waveformPathEcg:
        p.drawPolyline(std::array{QPointF(1, 8.5), QPointF(4.5, 8.5), QPointF(6, 5), QPointF(8, 13), QPointF(10, 2.5),
                                  QPointF(11.5, 8.5), QPointF(15, 8.5)}
                           .data(),
                       7);
        break;
    // Angles are again in sixteenths of a degree: both arcs span 45 to 135 degrees, a quarter
    // circle centred on the top.
    case SystemSymbol::wifiSlash:
        // Two arcs over a dot, struck through.
        p.drawArc(QRectF(1.5, 3.5, 13, 13), 45 * 16, 90 * 16);
        p.drawArc(QRectF(4.2, 6.7, 7.6, 7.6), 45 * 16, 90 * 16);
        systemSymbolDot(p, QPointF(8, 12.6), 1.1);
        p.drawLine(QPointF(2.5, 2.5), QPointF(13.5, 13.5));
        break;
    case SystemSymbol::xmark:
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    case SystemSymbol::xmarkCircleFill: {
        QPainterPath circle;
        circle.addEllipse(QRectF(0.8, 0.8, 14.4, 14.4));
        QPainterPath cross;
        // The second moveTo begins a separate line, so the two strokes cross without a side
        // joining their ends.
        cross.moveTo(5.3, 5.3);
        cross.lineTo(10.7, 10.7);
        cross.moveTo(10.7, 5.3);
        cross.lineTo(5.3, 10.7);
        systemSymbolFilledWithCutout(p, circle, systemSymbolStroked(cross, 1.6));
        break;
    }
    }
}

} // namespace

// Matches the whole name and its case, so "eye" never finds "eye.slash". The table is built once,
// on the first call, and its views point at string literals.
std::optional<SystemSymbol> systemSymbolNamed(const QString& name) {
    // The size must grow with each new entry. Too small a number does not compile, while too large
    // a one compiles and leaves blank entries that map to the first enumerator.
    static const std::array<std::pair<QLatin1StringView, SystemSymbol>, 46> names{{
        {QLatin1StringView("arrow.clockwise"), SystemSymbol::arrowClockwise},
        {QLatin1StringView("arrow.counterclockwise"), SystemSymbol::arrowCounterclockwise},
        {QLatin1StringView("arrow.down.circle"), SystemSymbol::arrowDownCircle},
        {QLatin1StringView("arrow.triangle.2.circlepath"), SystemSymbol::arrowTriangle2Circlepath},
        {QLatin1StringView("arrow.up.right"), SystemSymbol::arrowUpRight},
        {QLatin1StringView("bell.badge"), SystemSymbol::bellBadge},
        {QLatin1StringView("calendar"), SystemSymbol::calendar},
        {QLatin1StringView("checkmark"), SystemSymbol::checkmark},
        {QLatin1StringView("checkmark.circle.fill"), SystemSymbol::checkmarkCircleFill},
        {QLatin1StringView("chevron.left.forwardslash.chevron.right"), SystemSymbol::chevronLeftForwardslashChevronRight},
        {QLatin1StringView("circle.dashed"), SystemSymbol::circleDashed},
        {QLatin1StringView("circle.dotted"), SystemSymbol::circleDotted},
        {QLatin1StringView("desktopcomputer"), SystemSymbol::desktopComputer},
        {QLatin1StringView("doc.on.doc"), SystemSymbol::docOnDoc},
        {QLatin1StringView("document.on.clipboard"), SystemSymbol::documentOnClipboard},
        {QLatin1StringView("ellipsis.circle"), SystemSymbol::ellipsisCircle},
        {QLatin1StringView("envelope"), SystemSymbol::envelope},
        {QLatin1StringView("exclamationmark.circle.fill"), SystemSymbol::exclamationmarkCircleFill},
        {QLatin1StringView("exclamationmark.triangle.fill"), SystemSymbol::exclamationmarkTriangleFill},
        {QLatin1StringView("eye"), SystemSymbol::eye},
        {QLatin1StringView("eye.slash"), SystemSymbol::eyeSlash},
        {QLatin1StringView("folder"), SystemSymbol::folder},
        {QLatin1StringView("folder.badge.plus"), SystemSymbol::folderBadgePlus},
        {QLatin1StringView("gearshape"), SystemSymbol::gearshape},
        {QLatin1StringView("globe"), SystemSymbol::globe},
        {QLatin1StringView("info.circle"), SystemSymbol::infoCircle},
        {QLatin1StringView("lock"), SystemSymbol::lock},
        {QLatin1StringView("magnifyingglass"), SystemSymbol::magnifyingGlass},
        {QLatin1StringView("minus.circle"), SystemSymbol::minusCircle},
        {QLatin1StringView("paperplane.fill"), SystemSymbol::paperplaneFill},
        {QLatin1StringView("pencil"), SystemSymbol::pencil},
        {QLatin1StringView("photo.on.rectangle.angled"), SystemSymbol::photoOnRectangleAngled},
        {QLatin1StringView("photo.stack"), SystemSymbol::photoStack},
        {QLatin1StringView("plus.circle"), SystemSymbol::plusCircle},
        {QLatin1StringView("questionmark.circle"), SystemSymbol::questionmarkCircle},
        {QLatin1StringView("slash.circle"), SystemSymbol::slashCircle},
        {QLatin1StringView("sparkle.magnifyingglass"), SystemSymbol::sparkleMagnifyingGlass},
        {QLatin1StringView("square.and.arrow.down"), SystemSymbol::squareAndArrowDown},
        {QLatin1StringView("square.and.arrow.up"), SystemSymbol::squareAndArrowUp},
        {QLatin1StringView("stop.fill"), SystemSymbol::stopFill},
        {QLatin1StringView("text.viewfinder"), SystemSymbol::textViewfinder},
        {QLatin1StringView("trash"), SystemSymbol::trash},
        {QLatin1StringView("waveform.path.ecg"), SystemSymbol::waveformPathEcg},
        {QLatin1StringView("wifi.slash"), SystemSymbol::wifiSlash},
        {QLatin1StringView("xmark"), SystemSymbol::xmark},
        {QLatin1StringView("xmark.circle.fill"), SystemSymbol::xmarkCircleFill},
    }};
    // A linear search, so the order of the entries does not matter.
    const auto found = std::find_if(names.begin(), names.end(), [&](const auto& entry) { return entry.first == name; });
    if (found == names.end()) return std::nullopt;
    return found->second;
}

void paintSystemSymbol(QPainter& painter, const QRectF& bounds, SystemSymbol symbol, const QColor& color) {
    const double side = std::min(bounds.width(), bounds.height());
    // An empty or inverted rectangle draws nothing; a zero scale would leave a transform that
    // cannot be inverted.
    if (side <= 0) return;
    // Saved before the render hint, so the caller gets back its own antialiasing setting along
    // with pen, brush and transform.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The move comes before the scaling because its offset is in the caller's units.
    painter.translate(bounds.center() - QPointF(side / 2, side / 2));
    painter.scale(side / 16.0, side / 16.0);
    // In grid units, so the stroke grows with the symbol as a font's would.
    QPen pen(color, 1.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // Outlines must stay hollow even if the caller had a brush set.
    painter.setBrush(Qt::NoBrush);
    paintSystemSymbolOnGrid(painter, symbol);
    painter.restore();
}

// For size 16 this makes pixmaps of 16 and 32 pixels. The size must be positive, as a painter
// cannot begin on the null pixmap that 0 would give.
QIcon systemSymbolIcon(SystemSymbol symbol, const QColor& color, int size) {
    QIcon icon;
    for (const int ratio : {1, 2}) {
        QPixmap pixmap(size * ratio, size * ratio);
        // Set before the painter opens, so that it works in logical units and the same rectangle
        // fills both pixmaps.
        pixmap.setDevicePixelRatio(ratio);
        // A new pixmap has undefined content, and the symbol covers only part of it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintSystemSymbol(painter, QRectF(0, 0, size, size), symbol, color);
        // Ends the drawing before the pixmap is shared with the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace glimmerdeck::ui
