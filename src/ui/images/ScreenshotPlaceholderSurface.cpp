#include "ui/images/ScreenshotPlaceholderSurface.h"

#include "ui/widgets/InlineRasterBands.h"

#include <QLineF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace glimmerdeck::ui {

namespace {

// The palette roles standing for the semantic colours the surface is drawn in.
QColor placeholderColour(const QPalette& palette, QPalette::ColorRole role, double opacity,
                         QPalette::ColorGroup group = QPalette::Active) {
    QColor colour = palette.color(group, role);
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QPainterPath placeholderRoundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    const double clamped = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, clamped, clamped);
    return path;
}

} // namespace

const ScreenshotPlaceholderSurface::Metrics& ScreenshotPlaceholderSurface::metrics(Style style) {
    static const std::array<Metrics, 3> table{{
        {8, 12, 16, 6, 0.38, 6, 4, 8, {0.88, 0.74, 0.58}},
        {6, 8, 16, 4, 0.42, 4, 2.5, 5, {0.78, 0.56}},
        {12, 20, 32, 10, 0.28, 8, 6, 12, {0.94, 0.82, 0.68}},
    }};
    return table[static_cast<std::size_t>(style)];
}

ScreenshotPlaceholderSurface::Skeleton ScreenshotPlaceholderSurface::skeleton(const QRectF& rect, Style style) {
    const Metrics& m = metrics(style);
    const QRectF inner = rect.adjusted(m.padding, m.padding, -m.padding, -m.padding);
    const double width = std::max(inner.width(), 0.0);
    Skeleton result;
    result.heading = QRectF(inner.left(), inner.top(), width * m.headingWidthFraction, m.headingHeight);
    const double lineCount = double(m.lineWidthFractions.size());
    const double linesHeight = lineCount * m.lineHeight + std::max(lineCount - 1, 0.0) * m.lineSpacing;
    double top = std::max(inner.bottom() - linesHeight, result.heading.bottom() + m.stackSpacing);
    for (const double fraction : m.lineWidthFractions) {
        result.lines.emplace_back(inner.left(), top, width * fraction, m.lineHeight);
        top += m.lineHeight + m.lineSpacing;
    }
    return result;
}

void ScreenshotPlaceholderSurface::paint(QPainter& painter, const QRectF& rect, Style style, const QPalette& palette,
                                         double phase) {
    if (rect.isEmpty()) return;
    const Metrics& m = metrics(style);
    const double phi = std::clamp(phase, 0.0, 1.0);
    const QPainterPath card = placeholderRoundedRect(rect, m.cornerRadius);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(card, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);

    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, placeholderColour(palette, QPalette::Base, 1));
    gradient.setColorAt(0.5, placeholderColour(palette, QPalette::Window, 0.95));
    gradient.setColorAt(1, placeholderColour(palette, QPalette::Base, 1));
    const Skeleton bars = skeleton(rect, style);
    // The border straddles the card's edge, so its outer half falls to the clip, as an inner stroke.
    QPen border(placeholderColour(palette, QPalette::Mid, 0.15), 1);
    border.setMiterLimit(10);

    // The card's fills and its border run down its whole height, so they go in bands (InlineRasterBands.h):
    // the fills as rectangles under the card's clip, which a band's lines blend once each rather than the
    // card's whole outline again. The border is stroked whole only where it turns, in the strips of its
    // rounded corners; between them it is two straight lines, drawn a band at a time, each band only its
    // own piece: the same pixels, without rasterising the outline once a band.
    constexpr double placeholderBandLines = 16;
    const QColor tint = placeholderColour(palette, QPalette::Window, 0.03 + 0.05 * phi);
    paintInInlineRasterBands(painter, rect, [&](const QRectF& band) {
        painter.fillRect(band, gradient);
        painter.fillRect(band, tint);
    }, placeholderBandLines);
    const double radius = std::min({m.cornerRadius, rect.width() / 2, rect.height() / 2});
    const double upper = std::min(std::ceil(rect.top() + radius), rect.bottom());
    const double lower = std::max(std::floor(rect.bottom() - radius), upper);
    const auto strokeCorners = [&](const QRectF& strip) {
        if (strip.height() <= 0) return;
        painter.save();
        painter.setClipRect(strip, Qt::IntersectClip);
        painter.strokePath(card, border);
        painter.restore();
    };
    strokeCorners(QRectF(rect.left(), rect.top(), rect.width(), upper - rect.top()));
    strokeCorners(QRectF(rect.left(), lower, rect.width(), rect.bottom() - lower));
    border.setCapStyle(Qt::FlatCap);
    painter.setPen(border);
    paintInInlineRasterBands(painter, QRectF(rect.left(), upper, rect.width(), lower - upper), [&](const QRectF& band) {
        painter.drawLine(QLineF(rect.left(), band.top(), rect.left(), band.bottom()));
        painter.drawLine(QLineF(rect.right(), band.top(), rect.right(), band.bottom()));
    }, placeholderBandLines);
    painter.setPen(Qt::NoPen);
    painter.fillPath(placeholderRoundedRect(bars.heading, m.headingHeight / 2),
                     placeholderColour(palette, QPalette::Highlight, 0.10 + 0.04 * phi));
    for (std::size_t i = 0; i < bars.lines.size(); ++i) {
        const double opacity = i == 0 ? 0.20 + 0.04 * phi : 0.15 + 0.02 * phi;
        painter.fillPath(placeholderRoundedRect(bars.lines[i], m.lineCornerRadius),
                         placeholderColour(palette, QPalette::WindowText, opacity, QPalette::Disabled));
    }
    painter.restore();
}

} // namespace glimmerdeck::ui
