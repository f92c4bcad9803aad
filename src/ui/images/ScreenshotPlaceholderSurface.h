#pragma once

#include <QPalette>
#include <QRectF>

#include <vector>

class QPainter;

namespace glimmerdeck::ui {

// What stands where a screenshot image is not there yet: a soft card with a short heading bar at the
// top and a few text lines at the bottom, drawn in palette colours so it follows light and dark
// palettes. It shows no text and takes no input; its owner names it for accessibility and passes the
// pulse phase (ScreenshotPlaceholderPulse) while the image loads, 0 otherwise.
class ScreenshotPlaceholderSurface {
public:
    enum class Style { thumbnail, related, detail };

    // Geometry in points; fractions are of the width inside the padding.
    struct Metrics {
        double cornerRadius;
        double padding;
        double stackSpacing;
        double headingHeight;
        double headingWidthFraction;
        double lineSpacing;
        double lineCornerRadius;
        double lineHeight;
        std::vector<double> lineWidthFractions; // top to bottom
    };

    // Where the skeleton's bars go in a rect: the heading at the top of the padded area, the lines at
    // its bottom (pushed no higher than one stack spacing under the heading).
    struct Skeleton {
        QRectF heading;
        std::vector<QRectF> lines;
    };

    static const Metrics& metrics(Style style);
    static Skeleton skeleton(const QRectF& rect, Style style);

    // Paints the surface filling `rect`, clipped to its rounded card, at pulse phase `phase` (0 to 1).
    static void paint(QPainter& painter, const QRectF& rect, Style style, const QPalette& palette, double phase);
};

} // namespace glimmerdeck::ui
